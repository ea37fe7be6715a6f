// Rigid-body and box-collider calls. The plain setters write the field only; the step picks it up.
#include "physics/Rigidbody.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

// Every rigid-body call finds its component here. The call name is passed along so that the
// warning points at the function the script used. A null result is expected by the helpers below,
// which turn it into a zero value or a skipped write.
Rigidbody2D* Body(Entity entity, const char* call) {
    return RequireComponent<Rigidbody2D>(entity, call, "Rigidbody2D");
}
AABBCollider2D* Box(Entity entity, const char* call) {
    return RequireComponent<AABBCollider2D>(entity, call, "AABBCollider2D");
}

// Field accessors shared by the plain getters and setters of both families.
template <typename Record, typename Value>
Value Read(Record* record, Value Record::*field) {
    // The member pointer selects the field, so one template serves floats, flags and vectors.
    // Without a component the result is Value{}: a missing body reads as mass 0, velocity (0, 0)
    // and not static. The script sees the same value as for a real zero; only the printed warning
    // tells them apart.
    return record ? record->*field : Value{};
}
template <typename Record, typename Value>
void Write(Record* record, Value Record::*field, Value value) {
    // Value is deduced from both the field and the argument, so the two types must match exactly.
    // This is why the flag setters pass v != 0: it turns the MonoBoolean byte into the bool that
    // the field holds.
    if (record) record->*field = value;
}
template <typename Record>
void ReadVec(Record* record, vec2 Record::*field, vec2* out) {
    // A non-null out is written even when the component is missing, and then receives zeros. The
    // component lookup happens in the caller's argument list, so its warning appears whether or
    // not out is null.
    if (out) *out = Read(record, field);
}

void Rigidbody2DComponent_GetRBPosition(Entity e, vec2* out) { ReadVec(Body(e, "Rigidbody2DComponent_GetRBPosition"), &Rigidbody2D::pos, out); }
void Rigidbody2DComponent_SetRBPosition(Entity e, vec2 position) {
    // Body serves only as the check and the warning here. The move itself goes through
    // SetPosition, which is given the coordinator and the entity as well; a plain Write to pos
    // would bypass it.
    if (Body(e, "Rigidbody2DComponent_SetRBPosition")) SetPosition(GetCoordinator(), e, position);
}
void Rigidbody2DComponent_GetRBVelocity(Entity e, vec2* out) { ReadVec(Body(e, "Rigidbody2DComponent_GetRBVelocity"), &Rigidbody2D::vel, out); }
// Vectors come in by value and go out through a pointer, so the managed vector must have the same
// layout as vec2.
void Rigidbody2DComponent_SetRBVelocity(Entity e, vec2 v) { Write(Body(e, "Rigidbody2DComponent_SetRBVelocity"), &Rigidbody2D::vel, v); }
float Rigidbody2DComponent_GetRBMass(Entity e) { return Read(Body(e, "Rigidbody2DComponent_GetRBMass"), &Rigidbody2D::mass); }
void Rigidbody2DComponent_SetRBMass(Entity e, float v) { Write(Body(e, "Rigidbody2DComponent_SetRBMass"), &Rigidbody2D::mass, v); }
float Rigidbody2DComponent_GetRBDrag(Entity e) { return Read(Body(e, "Rigidbody2DComponent_GetRBDrag"), &Rigidbody2D::drag); }
void Rigidbody2DComponent_SetRBDrag(Entity e, float v) { Write(Body(e, "Rigidbody2DComponent_SetRBDrag"), &Rigidbody2D::drag, v); }
float Rigidbody2DComponent_GetRBGravityScale(Entity e) { return Read(Body(e, "Rigidbody2DComponent_GetRBGravityScale"), &Rigidbody2D::gravity); }
// The name lacks the "RB" its getter has. It is the registered name, so renaming it for symmetry
// would cut it off from the C# declaration. Both calls use the field named gravity.
void Rigidbody2DComponent_SetGravityScale(Entity e, float v) { Write(Body(e, "Rigidbody2DComponent_SetGravityScale"), &Rigidbody2D::gravity, v); }
MonoBoolean Rigidbody2DComponent_IsRBStatic(Entity e) { return ToManaged(Read(Body(e, "Rigidbody2DComponent_IsRBStatic"), &Rigidbody2D::isStatic)); }
// Any non-zero byte sets the flag, so 2 is stored as true and read back as 1.
void Rigidbody2DComponent_SetRBStatic(Entity e, MonoBoolean v) { Write(Body(e, "Rigidbody2DComponent_SetRBStatic"), &Rigidbody2D::isStatic, v != 0); }
MonoBoolean Rigidbody2DComponent_IsRBKinematic(Entity e) { return ToManaged(Read(Body(e, "Rigidbody2DComponent_IsRBKinematic"), &Rigidbody2D::kinematic)); }
void Rigidbody2DComponent_SetRBKinematic(Entity e, MonoBoolean v) { Write(Body(e, "Rigidbody2DComponent_SetRBKinematic"), &Rigidbody2D::kinematic, v != 0); }

// The five force calls hand the body by reference to the physics functions, so the null test must
// come first. Without a body, those that return an id give NoForceId and add nothing.
ForceID Rigidbody2DComponent_AddImpulseForce(Entity e, vec2 direction, float magnitude) {
    Rigidbody2D* body = Body(e, "Rigidbody2DComponent_AddImpulseForce");
    return body ? AddImpulseForce(*body, direction, magnitude) : NoForceId;
}
ForceID Rigidbody2DComponent_AddForceOverTime(Entity e, vec2 direction, float magnitude, float duration) {
    Rigidbody2D* body = Body(e, "Rigidbody2DComponent_AddForceOverTime");
    return body ? AddForceOverTime(*body, direction, magnitude, duration) : NoForceId;
}
// Here the script supplies the id, while the impulse and timed calls above take none and just
// return one.
ForceID Rigidbody2DComponent_AddAlwaysActiveForce(Entity e, ForceID id, vec2 direction, float magnitude) {
    Rigidbody2D* body = Body(e, "Rigidbody2DComponent_AddAlwaysActiveForce");
    return body ? AddAlwaysActiveForce(*body, id, direction, magnitude) : NoForceId;
}
// The id comes last here but second in AddAlwaysActiveForce. Both are plain values matched by
// position, so the managed declaration has to follow each order exactly.
ForceID Rigidbody2DComponent_AddForeverImpulseForce(Entity e, vec2 direction, float magnitude, MonoBoolean active, ForceID id) {
    Rigidbody2D* body = Body(e, "Rigidbody2DComponent_AddForeverImpulseForce");
    return body ? AddForeverImpulseForce(*body, direction, magnitude, active != 0, id) : NoForceId;
}
void Rigidbody2DComponent_ActivateForce(Entity e, ForceID id, MonoBoolean active) {
    // With no body this warns and does nothing; the script gets no result to test.
    if (Rigidbody2D* body = Body(e, "Rigidbody2DComponent_ActivateForce")) ActivateForce(*body, id, active != 0);
}

float AABBColliderComponent_GetBounciness(Entity e) { return Read(Box(e, "AABBColliderComponent_GetBounciness"), &AABBCollider2D::bounciness); }
void AABBColliderComponent_SetBounciness(Entity e, float v) { Write(Box(e, "AABBColliderComponent_SetBounciness"), &AABBCollider2D::bounciness, v); }
void AABBColliderComponent_GetMin(Entity e, vec2* out) { ReadVec(Box(e, "AABBColliderComponent_GetMin"), &AABBCollider2D::min, out); }
// Min and max are written separately and are not compared, so the order of the two corners is up
// to the script. The stored size is not touched either: with max.x raised from 1 to 3, GetSizeX
// called straight afterwards still returns the old size.
void AABBColliderComponent_SetMin(Entity e, vec2 v) { Write(Box(e, "AABBColliderComponent_SetMin"), &AABBCollider2D::min, v); }
void AABBColliderComponent_GetMax(Entity e, vec2* out) { ReadVec(Box(e, "AABBColliderComponent_GetMax"), &AABBCollider2D::max, out); }
void AABBColliderComponent_SetMax(Entity e, vec2 v) { Write(Box(e, "AABBColliderComponent_SetMax"), &AABBCollider2D::max, v); }
float AABBColliderComponent_GetSizeX(Entity e) {
    // A member pointer cannot name a field inside a field, such as size.x, so Read does not fit
    // and the null test is written out. The result for a missing collider is the same 0.
    const AABBCollider2D* box = Box(e, "AABBColliderComponent_GetSizeX");
    return box ? box->size.x : 0.0f;
}
float AABBColliderComponent_GetSizeY(Entity e) {
    const AABBCollider2D* box = Box(e, "AABBColliderComponent_GetSizeY");
    return box ? box->size.y : 0.0f;
}
MonoBoolean AABBColliderComponent_GetIsTrigger(Entity e) { return ToManaged(Read(Box(e, "AABBColliderComponent_GetIsTrigger"), &AABBCollider2D::isTrigger)); }
void AABBColliderComponent_SetIsTrigger(Entity e, MonoBoolean v) { Write(Box(e, "AABBColliderComponent_SetIsTrigger"), &AABBCollider2D::isTrigger, v != 0); }

} // namespace

void RegisterPhysicsCalls() {
    VESK_QUICK_CALL(Rigidbody2DComponent_GetRBPosition);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetRBPosition);
    VESK_QUICK_CALL(Rigidbody2DComponent_GetRBVelocity);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetRBVelocity);
    VESK_QUICK_CALL(Rigidbody2DComponent_GetRBMass);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetRBMass);
    VESK_QUICK_CALL(Rigidbody2DComponent_GetRBDrag);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetRBDrag);
    VESK_QUICK_CALL(Rigidbody2DComponent_GetRBGravityScale);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetGravityScale);
    VESK_QUICK_CALL(Rigidbody2DComponent_IsRBStatic);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetRBStatic);
    VESK_QUICK_CALL(Rigidbody2DComponent_IsRBKinematic);
    VESK_QUICK_CALL(Rigidbody2DComponent_SetRBKinematic);
    VESK_QUICK_CALL(Rigidbody2DComponent_AddImpulseForce);
    VESK_QUICK_CALL(Rigidbody2DComponent_AddForceOverTime);
    VESK_QUICK_CALL(Rigidbody2DComponent_AddAlwaysActiveForce);
    VESK_QUICK_CALL(Rigidbody2DComponent_AddForeverImpulseForce);
    VESK_QUICK_CALL(Rigidbody2DComponent_ActivateForce);
    VESK_QUICK_CALL(AABBColliderComponent_GetBounciness);
    VESK_QUICK_CALL(AABBColliderComponent_SetBounciness);
    VESK_QUICK_CALL(AABBColliderComponent_GetMin);
    VESK_QUICK_CALL(AABBColliderComponent_SetMin);
    VESK_QUICK_CALL(AABBColliderComponent_GetMax);
    VESK_QUICK_CALL(AABBColliderComponent_SetMax);
    VESK_QUICK_CALL(AABBColliderComponent_GetSizeX);
    VESK_QUICK_CALL(AABBColliderComponent_GetSizeY);
    VESK_QUICK_CALL(AABBColliderComponent_GetIsTrigger);
    VESK_QUICK_CALL(AABBColliderComponent_SetIsTrigger);
}

} // namespace vesk
