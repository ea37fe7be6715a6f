// Rigid-body and box-collider calls. The plain setters write the field only; the step picks it up.
#include "physics/Rigidbody.h"
#include "physics/PhysicsRecords.h"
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

// Field accessors shared by the plain getters and setters of both families. A setter refuses a
// value that is not finite: the integration would carry it into the position of the body.
template <typename Record, typename Value>
Value Read(Record* record, Value Record::*field) {
    return record ? record->*field : Value{};
}
template <typename Record, typename Value>
void Write(Record* record, Value Record::*field, Value value) {
    if (record) record->*field = value;
}
template <typename Record, typename Value>
void WriteFinite(Record* record, Value Record::*field, Value value, const char* call, Entity e, const char* what) {
    if (record && AcceptFinite(call, e, what, value)) record->*field = value;
}
template <typename Record>
void ReadVec(Record* record, vec2 Record::*field, vec2* out) {
    if (out) *out = Read(record, field);
}

template <typename Value> void SetBodyField(Entity e, const char* call, Value Rigidbody2D::*field, Value v, const char* what) {
    WriteFinite(Body(e, call), field, v, call, e, what);
}
template <typename Value> void SetBoxField(Entity e, const char* call, Value AABBCollider2D::*field, Value v, const char* what) {
    WriteFinite(Box(e, call), field, v, call, e, what);
}

void Rigidbody2DComponent_GetRBPosition(Entity e, vec2* out) { ReadVec(Body(e, "Rigidbody2DComponent_GetRBPosition"), &Rigidbody2D::pos, out); }
void Rigidbody2DComponent_SetRBPosition(Entity e, vec2 position) {
    constexpr const char* call = "Rigidbody2DComponent_SetRBPosition";
    if (Body(e, call) && AcceptFinite(call, e, "position", position)) SetPosition(Game().coordinator, e, position);
}
void Rigidbody2DComponent_GetRBVelocity(Entity e, vec2* out) { ReadVec(Body(e, "Rigidbody2DComponent_GetRBVelocity"), &Rigidbody2D::vel, out); }
void Rigidbody2DComponent_SetRBVelocity(Entity e, vec2 v) { SetBodyField(e, "Rigidbody2DComponent_SetRBVelocity", &Rigidbody2D::vel, v, "velocity"); }
float Rigidbody2DComponent_GetRBMass(Entity e) { return Read(Body(e, "Rigidbody2DComponent_GetRBMass"), &Rigidbody2D::mass); }
void Rigidbody2DComponent_SetRBMass(Entity e, float v) { SetBodyField(e, "Rigidbody2DComponent_SetRBMass", &Rigidbody2D::mass, v, "mass"); }
float Rigidbody2DComponent_GetRBDrag(Entity e) { return Read(Body(e, "Rigidbody2DComponent_GetRBDrag"), &Rigidbody2D::drag); }
void Rigidbody2DComponent_SetRBDrag(Entity e, float v) { SetBodyField(e, "Rigidbody2DComponent_SetRBDrag", &Rigidbody2D::drag, v, "drag"); }
float Rigidbody2DComponent_GetRBGravityScale(Entity e) { return Read(Body(e, "Rigidbody2DComponent_GetRBGravityScale"), &Rigidbody2D::gravity); }
void Rigidbody2DComponent_SetGravityScale(Entity e, float v) { SetBodyField(e, "Rigidbody2DComponent_SetGravityScale", &Rigidbody2D::gravity, v, "gravity scale"); }
MonoBoolean Rigidbody2DComponent_IsRBStatic(Entity e) { return ToManaged(Read(Body(e, "Rigidbody2DComponent_IsRBStatic"), &Rigidbody2D::isStatic)); }
void Rigidbody2DComponent_SetRBStatic(Entity e, MonoBoolean v) { Write(Body(e, "Rigidbody2DComponent_SetRBStatic"), &Rigidbody2D::isStatic, v != 0); }
MonoBoolean Rigidbody2DComponent_IsRBKinematic(Entity e) { return ToManaged(Read(Body(e, "Rigidbody2DComponent_IsRBKinematic"), &Rigidbody2D::kinematic)); }
void Rigidbody2DComponent_SetRBKinematic(Entity e, MonoBoolean v) { Write(Body(e, "Rigidbody2DComponent_SetRBKinematic"), &Rigidbody2D::kinematic, v != 0); }

// The body of a force call whose direction and magnitude (and duration) are finite numbers, or null.
Rigidbody2D* ForceBody(Entity e, const char* call, vec2 direction, float magnitude, float duration = 0.0f) {
    Rigidbody2D* body = Body(e, call);
    if (!body || !AcceptFinite(call, e, "force direction", direction) || !AcceptFinite(call, e, "force magnitude", magnitude) ||
        !AcceptFinite(call, e, "duration", duration))
        return nullptr;
    return body;
}

// The force table's own refusals, said here: the table would write them from inside the call.
bool TimedForceIdIsFree(const Rigidbody2D& body, ForceID id) {
    if (id == NoForceId || !body.timedForces.contains(id)) return true;
    CallMessage(LogLevel::Error) << "ERROR: ForceID to be added already exists.";
    return false;
}
bool TimedForceExists(const Rigidbody2D& body, ForceID id) {
    if (body.timedForces.contains(id)) return true;
    CallMessage(LogLevel::Error) << "ERROR: ForceID to be activated is invalid.";
    return false;
}

ForceID Rigidbody2DComponent_AddImpulseForce(Entity e, vec2 direction, float magnitude) {
    Rigidbody2D* body = ForceBody(e, "Rigidbody2DComponent_AddImpulseForce", direction, magnitude);
    return body ? AddImpulseForce(*body, direction, magnitude) : NoForceId;
}
ForceID Rigidbody2DComponent_AddForceOverTime(Entity e, vec2 direction, float magnitude, float duration) {
    Rigidbody2D* body = ForceBody(e, "Rigidbody2DComponent_AddForceOverTime", direction, magnitude, duration);
    return body ? AddForceOverTime(*body, direction, magnitude, duration) : NoForceId;
}
ForceID Rigidbody2DComponent_AddAlwaysActiveForce(Entity e, ForceID id, vec2 direction, float magnitude) {
    Rigidbody2D* body = ForceBody(e, "Rigidbody2DComponent_AddAlwaysActiveForce", direction, magnitude);
    return body ? AddAlwaysActiveForce(*body, id, direction, magnitude) : NoForceId;
}
ForceID Rigidbody2DComponent_AddForeverImpulseForce(Entity e, vec2 direction, float magnitude, MonoBoolean active, ForceID id) {
    Rigidbody2D* body = ForceBody(e, "Rigidbody2DComponent_AddForeverImpulseForce", direction, magnitude);
    return body && TimedForceIdIsFree(*body, id) ? AddForeverImpulseForce(*body, direction, magnitude, active != 0, id)
                                                 : NoForceId;
}
void Rigidbody2DComponent_ActivateForce(Entity e, ForceID id, MonoBoolean active) {
    Rigidbody2D* body = Body(e, "Rigidbody2DComponent_ActivateForce");
    if (body && TimedForceExists(*body, id)) ActivateForce(*body, id, active != 0);
}

float AABBColliderComponent_GetBounciness(Entity e) { return Read(Box(e, "AABBColliderComponent_GetBounciness"), &AABBCollider2D::bounciness); }
void AABBColliderComponent_SetBounciness(Entity e, float v) { SetBoxField(e, "AABBColliderComponent_SetBounciness", &AABBCollider2D::bounciness, v, "bounciness"); }
void AABBColliderComponent_GetMin(Entity e, vec2* out) { ReadVec(Box(e, "AABBColliderComponent_GetMin"), &AABBCollider2D::min, out); }
void AABBColliderComponent_SetMin(Entity e, vec2 v) { SetBoxField(e, "AABBColliderComponent_SetMin", &AABBCollider2D::min, v, "corner"); }
void AABBColliderComponent_GetMax(Entity e, vec2* out) { ReadVec(Box(e, "AABBColliderComponent_GetMax"), &AABBCollider2D::max, out); }
void AABBColliderComponent_SetMax(Entity e, vec2 v) { SetBoxField(e, "AABBColliderComponent_SetMax", &AABBCollider2D::max, v, "corner"); }
float AABBColliderComponent_GetSizeX(Entity e) {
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

VESK_DEFINE_CALL_FAMILY(Rigidbody)
VESK_DEFINE_CALL_FAMILY(Collider)

} // namespace vesk
