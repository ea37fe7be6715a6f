#pragma once
// Reads a scene file (JSON) into entity-component storage.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecs/Types.h"
#include "platform/Math.h"
#include "scene/ScriptFieldTable.h"

namespace vesk {

class Coordinator;
struct LayerTable;
struct AssetRegistry;

// Where a scene loads into: the entities and their records, the collision matrix, the script field
// values its entities preset, and the asset table its identifiers are checked against.
struct SceneStore {
    Coordinator& coordinator;
    LayerTable& layers;
    StoredFieldValues& fieldValues;
    const AssetRegistry& assets;
};

// Makes the entities of a prefab a scene file places ({"Prefab": "<uuid or path>", "Position": {"x": ..,
// "y": ..}} in "Entities"), at that point of the load.
using PrefabPlacer = std::function<void(const std::string& prefab, vec2 position)>;

// The largest scene file that is read: far more than 2000 entities take, and a bound on what a wrong
// path can cost.
inline constexpr std::uintmax_t MaxSceneFileBytes = std::uintmax_t{256} << 20;

// A scene file read into memory and parsed, not yet loaded: a scene change reads the new file before
// it ends the running scene, so that a file which cannot be loaded changes nothing. Only a regular
// file of at most MaxSceneFileBytes is read.
class ParsedScene {
public:
    explicit ParsedScene(const std::string& path);
    ~ParsedScene();
    ParsedScene(const ParsedScene&) = delete;
    ParsedScene& operator=(const ParsedScene&) = delete;

    bool Loadable() const;
    // Why the file cannot be loaded, as a clause about it: "it cannot be read (No such file or
    // directory)", "it is not valid JSON (offset 16): ..."; empty when it can be.
    std::string Problem() const;
    // The loader's own message about the problem on std::cerr; nothing when the file is loadable.
    void ReportProblem() const;
    // Loads it as LoadSceneFile does; a file that cannot be loaded gives an empty scene.
    void LoadInto(const SceneStore& store, const PrefabPlacer& placer = nullptr);
    // Only its entities, by the same rules and with the same messages (no collision matrix); the
    // entities made, in file order (those made before a load error included).
    std::vector<Entity> LoadEntitiesInto(const SceneStore& store);
    const std::string& Path() const;

private:
    struct Content;
    std::unique_ptr<Content> content;
};

// Creates one entity per entry of "Entities", fills its components and the collision matrix.
// Nothing is cleared first. A value of the wrong kind keeps its field's default and the rest loads;
// it is reported on std::cerr ("[SceneLoader] error: ...") with the file, entity, component and key.
// Unknown components and keys, asset UUIDs that name no asset and bodies away from their Transform
// are reported as warnings ("[SceneLoader] warning: ..."), once per file and name.
// Transform uuids are recorded in the coordinator's identity table; the matrix goes to the store's layers.
// A file that cannot be read, or is not JSON, is reported and loads as an empty scene.
void LoadSceneFile(const std::string& path, const SceneStore& store);
// The same for scene text already in memory, named `path` in messages; the text is parsed in place
// (it is changed, and must outlive nothing but the call).
void LoadSceneText(std::string& text, const std::string& path, const SceneStore& store);

} // namespace vesk
