/*
 * Takes an entity apart in a fixed order: script, contacts, meshes, sound, parent link, and last
 * the records themselves. Each earlier step still reads records, so DestroyEntity has to stay at
 * the end. Requested destructions are drained in batches through the same path.
 */
#include "scene/EntityLifetime.h"

#include <algorithm>
#include <vector>

#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsSystem.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scene/EngineSystems.h"
#include "scene/SceneManager.h"

namespace vesk {

namespace {

// The record even while the entity waits for destruction (Find no longer shows it then).
template <typename T> T* RecordOf(Coordinator& coordinator, Entity entity) {
    // Going to the array directly bypasses the filter in Find; null means no array or no record.
    ComponentArray<T>* array = coordinator.GetComponentArray<T>();
    return array ? array->TryGetData(entity).component : nullptr;
}

void LeaveParent(Coordinator& coordinator, Entity entity) {
    const Transform* t = RecordOf<Transform>(coordinator, entity);
    if (!t || t->parent == NoEntity) return;
    if (Transform* parent = RecordOf<Transform>(coordinator, t->parent)) std::erase(parent->children, entity);
}

void ReleaseDrawing(Coordinator& coordinator, EngineSystems& systems, Entity entity) {
    if (Renderer* renderer = RecordOf<Renderer>(coordinator, entity); renderer && systems.renderSystem)
        systems.renderSystem->ReleaseMeshes(*renderer);
    if (Textbox* box = RecordOf<Textbox>(coordinator, entity); box && systems.renderSystem) {
        // Glyph meshes are released one by one, then the list is cleared so the record keeps no
        // released ids.
        for (std::uint64_t glyph : box->glyphMeshes)
            systems.renderSystem->Graphics().ReleaseMesh(MeshId{glyph});
        box->glyphMeshes.clear();
    }
}

} // namespace

void DestroyEntityNow(Entity entity, Coordinator& coordinator, EngineSystems& systems,
                      SceneScripts* scripts) {
    // Odd generations are living: 3 goes on, 4 returns, so repeating a request for a destroyed
    // entity does nothing.
    if (coordinator.Generation(entity) % 2 == 0) return; // not a living id
    if (scripts) scripts->DestroyInstance(entity);
    if (systems.physicsSystem) systems.physicsSystem->EndContacts(entity);
    ReleaseDrawing(coordinator, systems, entity);
    if (const AudioSource* source = RecordOf<AudioSource>(coordinator, entity);
        source && systems.audioSystem) {
        // A copy, so the text does not depend on the record during the call.
        const std::string clip = source->audioClipUUID;
        systems.audioSystem->StopClipForEntity(entity, clip);
    }
    LeaveParent(coordinator, entity);
    coordinator.DestroyEntity(entity);
}

void DestroyRequestedEntities(Coordinator& coordinator, EngineSystems& systems, SceneScripts* scripts) {
    std::vector<Entity> batch;
    // Scripts and exit events may add requests while a batch runs, so the queue is checked again
    // until it is empty.
    while (!coordinator.DestroyRequests().empty()) {
        coordinator.TakeDestroyRequests(batch);
        for (Entity entity : batch)
            DestroyEntityNow(entity, coordinator, systems, scripts);
    }
}

} // namespace vesk
