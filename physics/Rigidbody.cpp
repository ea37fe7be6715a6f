#include "physics/Rigidbody.h"

#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"

namespace vesk {

ForceID AddImpulseForce(Rigidbody2D& body, vec2 direction, float magnitude) {
    return AddForce(body, direction, magnitude, false, 0.0f, true);
}

ForceID AddForceOverTime(Rigidbody2D& body, vec2 direction, float magnitude, float duration) {
    return AddForce(body, direction, magnitude, false, duration, true);
}

ForceID AddAlwaysActiveForce(Rigidbody2D& body, ForceID id, vec2 direction, float magnitude) {
    if (body.alwaysForces.contains(id)) return NoForceId;
    body.alwaysForces[id] = Force{direction, magnitude, false, 0.0f, 0.0f, true};
    return id;
}

ForceID AddForeverImpulseForce(Rigidbody2D& body, vec2 direction, float magnitude, bool active, ForceID id) {
    if (id == NoForceId) return AddForce(body, direction, magnitude, true, 0.0f, active);
    if (body.timedForces.contains(id)) {
        LogRaw(LogLevel::Error, "ERROR: ForceID to be added already exists.");
        return NoForceId;
    }
    body.timedForces[id] = Force{direction, magnitude, true, 0.0f, 0.0f, active};
    return id;
}

void ActivateForce(Rigidbody2D& body, ForceID id, bool active) {
    const auto found = body.timedForces.find(id);
    if (found == body.timedForces.end()) {
        LogRaw(LogLevel::Error, "ERROR: ForceID to be activated is invalid.");
        return;
    }
    found->second.active = active;
}

void RebuildTurnedModel(Transform& t) { t.model = LocalMatrix(t.position, t.rotation, t.scale); }

void SetPosition(Coordinator& coordinator, Entity entity, vec2 position) {
    // Without a Rigidbody2D nothing moves, even when the entity has a Transform or a box.
    if (Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity))
        SetPosition(*body, coordinator.Find<Transform>(entity), coordinator.Find<Renderer>(entity),
                    coordinator.Find<AABBCollider2D>(entity), position);
}

void SetPosition(Rigidbody2D& body, Transform* transform, Renderer* renderer, AABBCollider2D* collider, vec2 position) {
    MoveRecords(body, transform, renderer, collider, position);
    // Comes after MoveRecords because the matrix is built from the position written there.
    if (transform != nullptr) RebuildModel(*transform);
}

// The box is placed from the positions at hand: read back from the body, right after they were written
// there, they would wait for those writes to reach memory.
void MoveRecords(Rigidbody2D& body, Transform* transform, Renderer* renderer, AABBCollider2D* collider, vec2 position) {
    // Copied before pos is overwritten, since both prevPos and the box test below need the old
    // value.
    const vec2 previous = body.pos;
    body.prevPos = previous;
    body.pos = position;
    if (transform != nullptr) {
        // Only x and y are set, so the Transform keeps its z.
        transform->position.x = position.x;
        transform->position.y = position.y;
    }
    if (renderer != nullptr) renderer->transformChanged = true;
    if (collider != nullptr && !(position.x == previous.x && position.y == previous.y)) PlaceColliderAt(*collider, position);
}

void UpdateColliderBounds(Coordinator& coordinator, Entity entity) {
    const Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity);
    AABBCollider2D* collider = coordinator.Find<AABBCollider2D>(entity);
    if (body != nullptr && collider != nullptr) UpdateColliderBounds(*body, *collider);
}

void AddBaseForces(Rigidbody2D& body) {
    AddAlwaysActiveForce(body, GravityForceId, vec2{0.0f, -1.0f}, 0.0f);
    AddAlwaysActiveForce(body, DragForceId, vec2{0.0f, 0.0f}, 0.0f);
}

// Each value needs the one before it. With min (10, 20), max (30, 60) and the entity at (15, 40),
// size is (20, 40), center (20, 40) and offset (5, 0).
void InitColliderMeasures(AABBCollider2D& collider, vec3 entityPosition) {
    collider.size = collider.max - collider.min;
    collider.center = collider.min + collider.size / 2.0f;
    collider.offset = collider.center - vec2{entityPosition.x, entityPosition.y};
}

} // namespace vesk
