/*
 * Turns the position, rotation and scale of entities into model matrices and passes changes on to
 * collision boxes, renderers and cameras. Init resolves parent uuids to entities and marks
 * everything dirty; after that Update recomputes dirty entities only and hands the flag to their
 * children. The setters just store a changed value and raise the flag, so a matrix is current only
 * after a later Update.
 */
#include "transform/TransformSystem.h"

#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"

namespace vesk {

namespace {

// True when following parents from `entity` comes back to it (itself as parent included).
bool ParentChainLoops(Coordinator& coordinator, Entity entity) {
    Entity current = entity;
    // The step limit ends the walk when the chain enters a loop that `entity` is not part of: with
    // A -> B -> C -> B, the answer is false for A and true for B and C.
    for (Entity steps = 0; steps <= coordinator.GetLivingEntityCount(); ++steps) {
        const Transform* t = coordinator.Find<Transform>(current);
        if (!t || t->parent == NoEntity) return false;
        current = t->parent;
        if (current == entity) return true;
    }
    return false;
}

// The entity a parent uuid names, when that entity is alive now and still carries the uuid.
// The uuid table outlives scenes, so an entry may point at an id that a later scene reused.
Entity LiveParentOf(Coordinator& coordinator, std::uint32_t parentUuid) {
    const auto& table = coordinator.transformIdentities;
    auto it = table.find(parentUuid);
    if (it == table.end()) return NoEntity;
    if (!coordinator.IsAlive(it->second)) return NoEntity;
    const Transform* parent = coordinator.Find<Transform>(it->second);
    return parent && parent->uuid == parentUuid ? it->second : NoEntity;
}

} // namespace

// A parentUUID of 0 means no parent, and one that names no live parent is reset to 0. Each call
// appends to the parent's children, so a second call for the same entity would list it twice.
void TransformSystem::LinkParent(Entity entity) {
    Transform* t = coordinator.Find<Transform>(entity);
    if (!t || t->parentUUID == 0) return;
    const Entity parent = LiveParentOf(coordinator, t->parentUUID);
    if (parent == NoEntity) {
        t->parentUUID = 0;
        return;
    }
    t->parent = parent;
    coordinator.GetComponent<Transform>(parent).children.push_back(entity);
}

void TransformSystem::Init() {
    for (Entity entity : entities)
        LinkParent(entity);
    for (Entity entity : entities) {
        Transform& t = coordinator.GetComponent<Transform>(entity);
        // A first matrix from the entity's own values, even for a child; the dirty flag makes the
        // next Update replace it with one built on the parent.
        t.model = LocalMatrix(t.position, t.rotation, t.scale);
        t.dirty = true;
    }
    // A loop is kept (its matrices build on the previous frame's), but the game maker hears of it.
    for (Entity entity : entities)
        if (ParentChainLoops(coordinator, entity))
            Log(LogLevel::Warning, "TransformSystem", "Entity ", entity,
                " is its own ancestor: its parent chain loops");
}

void TransformSystem::Update() {
    for (Entity entity : entities) {
        Transform& t = coordinator.GetComponent<Transform>(entity);
        AABBCollider2D* box = coordinator.Find<AABBCollider2D>(entity);
        if (!t.dirty) {
            if (box) box->boundsUpdated = false;
            continue;
        }

        if (t.parent == NoEntity) {
            t.model = LocalMatrix(t.position, t.rotation, t.scale);
        } else {
            // A child is placed by its local values alone; a parent without a Transform counts as
            // identity.
            const Transform* parent = coordinator.Find<Transform>(t.parent);
            const mat4 parentModel = parent ? parent->model : mat4::Identity();
            t.model = parentModel * LocalMatrix(t.localPosition, t.localRotation, t.localScale);
        }
        // A child visited later in this pass follows at once; one visited earlier keeps the flag
        // until the next Update.
        for (Entity child : t.children)
            if (Transform* c = coordinator.Find<Transform>(child)) c->dirty = true;

        Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity);
        if (body && box) {
            // The old position must be saved before it is overwritten, since the comparison below
            // decides by it which way the box is derived.
            body->prevPos = body->pos;
            body->pos = {t.position.x, t.position.y};
            if (!box->boundsUpdated) {
                // After a move the box follows the body: position (10, 5), offset (0, 1) and size
                // (2, 4) give min (9, 4) and max (11, 8). Without one, min and max are the source,
                // and the same numbers lead back to that size and offset.
                if (body->pos.x != body->prevPos.x || body->pos.y != body->prevPos.y) {
                    box->center = body->pos + box->offset;
                    box->min = box->center - box->size / 2.0f;
                    box->max = box->center + box->size / 2.0f;
                } else {
                    box->size = box->max - box->min;
                    box->center = box->min + box->size / 2.0f;
                    box->offset = box->center - vec2{t.position.x, t.position.y};
                }
            }
        }
        if (Renderer* renderer = coordinator.Find<Renderer>(entity)) renderer->transformChanged = true;
        t.dirty = false;
    }
}

// Setting an equal position changes nothing and leaves the entity clean.
void TransformSystem::SetTransformPosition(Entity entity, vec3 position) {
    Transform* t = coordinator.Find<Transform>(entity);
    if (!t || t->position == position) return;
    // Checked before the new position is stored, because the old depth is needed; the callback may
    // be unset.
    if (position.z != t->position.z)
        if (const Renderer* renderer = coordinator.Find<Renderer>(entity))
            if (meshDepthChanged) meshDepthChanged(renderer->meshId);
    t->position = position;
    t->dirty = true;
    if (Camera* camera = coordinator.Find<Camera>(entity)) camera->viewDirty = true;
}

void TransformSystem::SetTransformRotation(Entity entity, vec3 rotation) {
    Transform* t = coordinator.Find<Transform>(entity);
    if (!t || t->rotation == rotation) return;
    t->rotation = rotation;
    t->dirty = true;
}

void TransformSystem::SetTransformScale(Entity entity, vec3 scale) {
    Transform* t = coordinator.Find<Transform>(entity);
    if (!t || t->scale == scale) return;
    t->scale = scale;
    t->dirty = true;
}

} // namespace vesk
