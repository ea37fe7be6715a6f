#pragma once
// Prefabs: files in the scene format holding one entity with its children (the first entity is the
// root, the others name their parents by "parentUUID"), copied into the running scene on request.
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ecs/Types.h"
#include "platform/Math.h"

namespace vesk {

struct AssetRegistry;
class Coordinator;
class ParsedScene;
struct SceneStore;
class SceneManager;
class SceneScripts;
struct EngineSystems;

// The prefab files read so far, each parsed once; a scene exit empties it (as it does the asset caches).
class PrefabLibrary {
public:
    PrefabLibrary();
    ~PrefabLibrary();

    // Builds a copy of the prefab that `pathOrUuid` names (the UUID of its meta file, or its path) at
    // `position`, under `parent` when that is a living entity: the entities are made by the scene
    // loader's rules with fresh transform uuids, the children's parents remapped to the copy, Name's
    // prefab identifier and path filled, the meshes made, the scripts bound with their parameters,
    // then OnInit in entity order. The entities made, root first; none when the prefab is missing or
    // broken (said once per prefab, naming the file) or the entity limit is reached.
    std::vector<Entity> Instantiate(const std::string& pathOrUuid, vec2 position, Entity parent,
                                    const SceneStore& store, EngineSystems& systems, SceneScripts* scripts);
    // Only the entities of such a copy, as a scene file's load makes them (the scene's start links,
    // draws and binds them with the rest).
    std::vector<Entity> Copy(const std::string& pathOrUuid, vec2 position, Entity parent,
                             const SceneStore& store);
    void Clear();
    // Forgets what was read of the prefab file at `path` (it was saved): the next copy reads it again.
    // False when nothing was read of it.
    bool Forget(const std::string& path);

private:
    struct Entry;
    Entry* Find(const AssetRegistry& assets, const std::string& pathOrUuid);
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries; // by the name asked for
    std::unordered_set<std::string> reported;
};

// The running scene's copy of a prefab (PrefabLibrary::Instantiate through the scene manager's
// library, coordinator, systems and scripts): the entry point for other subsystems, such as map
// importers that place prefabs. The root, or NoEntity.
Entity InstantiatePrefab(SceneManager& scenes, const std::string& pathOrUuid, vec2 position,
                         Entity parent = NoEntity);

} // namespace vesk
