/*
 * Turns prefab files into live entities. Find parses a file once and keeps the result, Copy loads
 * entities from it and gives them new identities and positions, and Instantiate links them, adds
 * base forces, makes meshes and starts their scripts. That order matters: linking needs the final
 * uuids, and scripts should find the whole copy in place. Failures are remembered with the entry
 * and reported once for each requested text.
 */
#include "scene/Prefab.h"

#include <filesystem>
#include <unordered_map>

#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"
#include "platform/Log.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scene/EngineSystems.h"
#include "scene/EntityLifetime.h"
#include "scene/SceneLoader.h"
#include "scene/SceneManager.h"
#include "transform/TransformSystem.h"

namespace vesk {

struct PrefabLibrary::Entry {
    std::string path;
    std::string uuid; // of its meta file; empty without one
    std::unique_ptr<ParsedScene> parsed;
    std::string problem; // why no copy can be made; empty when one can
};

// Defined here, after Entry, because destroying a unique_ptr to it needs the complete type.
PrefabLibrary::PrefabLibrary() = default;
PrefabLibrary::~PrefabLibrary() = default;

void PrefabLibrary::Clear() {
    entries.clear();
    reported.clear();
}

bool PrefabLibrary::Forget(const std::string& path) {
    // Compares spelling only, without touching the disk: "a/./b" matches "a/b", but a relative
    // path does not match its absolute form. All entries are scanned because one file may be
    // cached under both its path and its UUID.
    const std::filesystem::path saved = std::filesystem::path(path).lexically_normal();
    bool forgot = false;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second && std::filesystem::path(it->second->path).lexically_normal() == saved) {
            // Must come before the entry is erased, as the key is destroyed with it. The next
            // failure is then logged again.
            reported.erase(it->first);
            it = entries.erase(it);
            forgot = true;
        } else {
            ++it;
        }
    }
    return forgot;
}

namespace {

// The prefab's file: the path an asset UUID names, else the text itself as a path.
std::string PrefabPath(const AssetRegistry& assets, const std::string& pathOrUuid) {
    const auto& paths = assets.paths;
    if (auto found = paths.find(pathOrUuid); found != paths.end()) return found->second;
    return pathOrUuid;
}

} // namespace

PrefabLibrary::Entry* PrefabLibrary::Find(const AssetRegistry& assets, const std::string& pathOrUuid) {
    // Indexing inserts an empty slot for a new text. Failed lookups stay cached too, so a file
    // added later is noticed only after Clear or Forget.
    std::unique_ptr<Entry>& entry = entries[pathOrUuid];
    if (entry) return entry.get();
    entry = std::make_unique<Entry>();
    entry->path = PrefabPath(assets, pathOrUuid);
    // With an error code, a failed check returns false instead of throwing and counts as a missing
    // file.
    std::error_code error;
    if (!std::filesystem::exists(entry->path, error)) {
        entry->problem = "no prefab file or prefab UUID is called that";
        return entry.get();
    }
    entry->uuid = AssetManager::ReadUUIDFromMeta(entry->path);
    entry->parsed = std::make_unique<ParsedScene>(entry->path);
    if (!entry->parsed->Loadable()) entry->problem = entry->parsed->Problem();
    return entry.get();
}

std::vector<Entity> PrefabLibrary::Copy(const std::string& pathOrUuid, vec2 position, Entity parent,
                                        const SceneStore& store) {
    Coordinator& coordinator = store.coordinator;
    Entry& prefab = *Find(store.assets, pathOrUuid);
    std::vector<Entity> made;
    if (prefab.problem.empty()) made = prefab.parsed->LoadEntitiesInto(store);
    // An empty result becomes a lasting problem, so later calls skip the load.
    if (made.empty() && prefab.problem.empty()) prefab.problem = "it holds no entity";
    if (!prefab.problem.empty()) {
        if (reported.insert(pathOrUuid).second)
            Log(LogLevel::Error, "Prefab", "Cannot instantiate \"", pathOrUuid, "\" (", prefab.path,
                "): ", prefab.problem, "; no copy is made");
        return {};
    }

    // Fresh uuids for the copy; parents inside the prefab follow them, others make a root.
    std::unordered_map<std::uint32_t, std::uint32_t> fresh;
    // This pass must finish before parents are remapped, since a child may come before its parent.
    // If file uuid 5 becomes 90, a child with parentUUID 5 gets 90 below.
    for (Entity entity : made) {
        Transform& t = coordinator.GetComponent<Transform>(entity);
        coordinator.transformIdentities.erase(t.uuid, entity);
        std::uint32_t uuid = NextTransformUuid();
        // Skips uuids already in use by other entities.
        while (coordinator.transformIdentities.contains(uuid))
            uuid = NextTransformUuid();
        fresh[t.uuid] = uuid;
        t.uuid = uuid;
        coordinator.transformIdentities[uuid] = entity;
    }
    const Transform& root = coordinator.GetComponent<Transform>(made.front());
    // Computed once, before the loop moves the root itself. A root at (2, 1) placed at (10, 5)
    // gives (8, 4), so a child at (3, 1) lands at (11, 5). z is left alone.
    const vec2 shift{position.x - root.position.x, position.y - root.position.y};
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Entity entity = made[i];
        Transform& t = coordinator.GetComponent<Transform>(entity);
        if (i == 0) {
            // A dead parent, or one without a Transform, leaves the copy as a root with parentUUID
            // 0.
            const Transform* above =
                coordinator.IsAlive(parent) ? coordinator.Find<Transform>(parent) : nullptr;
            t.parentUUID = above ? above->uuid : 0;
        } else {
            auto inPrefab = fresh.find(t.parentUUID);
            t.parentUUID = inPrefab != fresh.end() ? inPrefab->second : 0;
        }
        t.position.x += shift.x;
        t.position.y += shift.y;
        // Body and box hold world positions of their own, so they take the same shift. Setting
        // prevPos to pos keeps the placement from looking like movement.
        if (Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity)) {
            body->pos = body->pos + shift;
            body->prevPos = body->pos;
        }
        if (AABBCollider2D* box = coordinator.Find<AABBCollider2D>(entity)) {
            box->min = box->min + shift;
            box->max = box->max + shift;
            box->center = box->center + shift;
        }
        Name& name = coordinator.GetComponent<Name>(entity);
        name.prefabID = prefab.uuid;
        name.prefabPath = prefab.path;
    }
    return made;
}

std::vector<Entity> PrefabLibrary::Instantiate(const std::string& pathOrUuid, vec2 position, Entity parent,
                                               const SceneStore& store, EngineSystems& systems,
                                               SceneScripts* scripts) {
    Coordinator& coordinator = store.coordinator;
    const std::vector<Entity> made = Copy(pathOrUuid, position, parent, store);
    for (Entity entity : made) {
        if (systems.transformSystem) systems.transformSystem->LinkParent(entity);
        if (Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity)) AddBaseForces(*body);
        // Without an initialised render system the mesh is left unmade and meshCreated stays as it
        // was.
        if (Renderer* renderer = coordinator.Find<Renderer>(entity);
            renderer && !renderer->meshCreated && systems.renderSystem && systems.renderSystem->initialised)
            systems.renderSystem->MakeMesh(entity, *renderer, false);
    }
    if (scripts) {
        // All instances exist before the first CallInit, so one script can reach another in the
        // copy. The second pass checks IsAlive because script code has run in between.
        for (Entity entity : made)
            if (coordinator.HasComponent<ScriptComponent>(entity)) scripts->CreateInstanceIfMissing(entity);
        for (Entity entity : made)
            if (coordinator.IsAlive(entity) && coordinator.HasComponent<ScriptComponent>(entity))
                scripts->CallInit(entity);
    }
    return made;
}

// Returns the root, the first entity made, or NoEntity when there are no systems or no copy.
Entity InstantiatePrefab(SceneManager& scenes, const std::string& pathOrUuid, vec2 position, Entity parent) {
    if (!scenes.systems) return NoEntity;
    const std::vector<Entity> made = scenes.prefabs.Instantiate(pathOrUuid, position, parent, scenes.Store(),
                                                                *scenes.systems, scenes.scripts);
    return made.empty() ? NoEntity : made.front();
}

} // namespace vesk
