#pragma once
// Operations on rigid bodies and their colliders: the force records, position setting and the hooks
// the scene loader calls. Script calls that only read or write a field (velocity, mass, drag, gravity
// scale, static, kinematic; bounciness, min, max, size, isTrigger) access the component directly.
#include "ecs/Components.h"
#include "physics/PhysicsRecords.h"
#include "platform/Math.h"
#include "ecs/Types.h"
#include "render/RenderRecords.h"

namespace vesk {

class Coordinator;

// The ids of the two always-active forces every loaded body carries.
constexpr ForceID GravityForceId = 1;
constexpr ForceID DragForceId = ~ForceID{0};
// Returned by an operation that added nothing.
constexpr ForceID NoForceId = ~ForceID{0};

// A timed force under the oldest freed id, or under nextForceId when none is free. Age starts at 0;
// a record already stored under that id is overwritten. (Inline: contact responses add one per
// contact and step.)
inline ForceID AddForce(Rigidbody2D& body, vec2 direction, float magnitude, bool forever, float duration,
                        bool active) {
    ForceID id;
    if (!body.freeForceIds.empty()) {
        id = body.freeForceIds.front();
        body.freeForceIds.pop_front();
    } else {
        id = body.nextForceId++;
    }
    body.timedForces.Put(id, Force{direction, magnitude, forever, duration, 0.0f, active});
    return id;
}
// Applied in exactly one integration, then removed and its id freed.
ForceID AddImpulseForce(Rigidbody2D& body, vec2 direction, float magnitude);
// Applied while its active age is below duration, then removed.
ForceID AddForceOverTime(Rigidbody2D& body, vec2 direction, float magnitude, float duration);
// Applied in every integration. NoForceId (and no change) when id is taken already.
ForceID AddAlwaysActiveForce(Rigidbody2D& body, ForceID id, vec2 direction, float magnitude);
// Applied once per activation, then deactivated and kept. id NoForceId picks an id as AddForce does;
// any other id is stored as given, or reported and refused when a timed force holds it already.
ForceID AddForeverImpulseForce(Rigidbody2D& body, vec2 direction, float magnitude, bool active, ForceID id);
// Switches a timed force on or off; reports an id that no timed force holds.
void ActivateForce(Rigidbody2D& body, ForceID id, bool active);

// Moves the body, its Transform (matrix rebuilt, renderer re-baked) and its box at once.
void SetPosition(Coordinator& coordinator, Entity entity, vec2 position);
// The same on the entity's records, already looked up (transform, renderer and collider may be null).
void SetPosition(Rigidbody2D& body, Transform* transform, Renderer* renderer, AABBCollider2D* collider, vec2 position);
// SetPosition without the matrix: the Transform keeps its model until RebuildModel. The physics step
// moves a body several times and rebuilds each moved body's matrix once, at the end.
void MoveRecords(Rigidbody2D& body, Transform* transform, Renderer* renderer, AABBCollider2D* collider, vec2 position);
// RebuildModel for a Transform turned about z.
void RebuildTurnedModel(Transform& transform);
// The Transform's own model matrix: translation x rotation about z x scale. Bodies rarely turn, so the
// common unrotated case skips the trigonometry (same values as LocalMatrix with cos 1 and sin 0) and
// is inline: the step rebuilds every moved body's matrix.
inline void RebuildModel(Transform& t) {
    if (t.rotation.z != 0.0f) {
        RebuildTurnedModel(t);
        return;
    }
    mat4& m = t.model;
    m = mat4{};
    m.m[0] = t.scale.x;
    m.m[5] = t.scale.y;
    m.m[10] = t.scale.z;
    m.m[12] = t.position.x;
    m.m[13] = t.position.y;
    m.m[14] = t.position.z;
    m.m[15] = 1.0f;
}
// Rebuilds the box from the body position when the body moved (pos differs from prevPos).
void UpdateColliderBounds(Coordinator& coordinator, Entity entity);
// The box of a body at `position`. The flag is written last: a wide read of the offset next to it
// would otherwise wait for its write to reach memory.
inline void PlaceColliderAt(AABBCollider2D& collider, const vec2& position) {
    collider.center = position + collider.offset;
    collider.min = collider.center - collider.size / 2.0f;
    collider.max = collider.center + collider.size / 2.0f;
    collider.boundsUpdated = true;
}
inline void UpdateColliderBounds(const Rigidbody2D& body, AABBCollider2D& collider) {
    if (body.pos.x == body.prevPos.x && body.pos.y == body.prevPos.y) return;
    PlaceColliderAt(collider, body.pos);
}

// Loading hooks. After a Rigidbody2D is attached: the gravity (id 1) and drag (id -1) forces; a repeat
// changes nothing. After an AABBCollider2D with min and max is attached: size, center, and the offset
// of the center from the entity's position.
void AddBaseForces(Rigidbody2D& body);
void InitColliderMeasures(AABBCollider2D& collider, vec3 entityPosition);

} // namespace vesk
