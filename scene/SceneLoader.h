#pragma once
// Reads a scene file (JSON) into entity-component storage.
#include <string>

namespace vesk {

class Coordinator;
struct LayerTable;

// Creates one entity per entry of "Entities", fills its components and the collision matrix.
// Nothing is cleared first. A value of the wrong kind stops the file at that point (the entities
// made so far stay) and is reported on std::cerr with the path and entity index.
// Transform uuids are recorded in the coordinator's identity table; the matrix goes to `layers`.
void LoadSceneFile(const std::string& path, Coordinator& coordinator, LayerTable& layers);

} // namespace vesk
