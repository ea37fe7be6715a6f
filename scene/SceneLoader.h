#pragma once
// Reads a scene file (JSON) into entity-component storage.
#include <string>

namespace vesk {

class Coordinator;
struct LayerTable;

// Creates one entity per entry of "Entities", fills its components and the collision matrix.
// Nothing is cleared first. A value of the wrong kind keeps its field's default and the rest loads;
// it is reported on std::cerr ("[SceneLoader] error: ...") with the file, entity, component and key.
// Unknown components and keys, asset UUIDs that name no asset and bodies away from their Transform
// are reported as warnings ("[SceneLoader] warning: ..."), once per file and name.
// Transform uuids are recorded in the coordinator's identity table; the matrix goes to `layers`.
void LoadSceneFile(const std::string& path, Coordinator& coordinator, LayerTable& layers);
// The same for scene text already in memory, named `path` in messages; the text is parsed in place
// (it is changed, and must outlive nothing but the call).
void LoadSceneText(std::string& text, const std::string& path, Coordinator& coordinator, LayerTable& layers);

} // namespace vesk
