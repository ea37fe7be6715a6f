#pragma once
// Reads a scene file (JSON) into the current entity-component storage.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ecs/Types.h"

namespace vesk {

// Creates one entity per entry of "Entities", fills its components and the collision matrix.
// Nothing is cleared first. A value of the wrong kind stops the file at that point (the entities
// made so far stay) and is reported on std::cerr with the path and entity index.
void LoadSceneFile(const std::string& path);

// Transform uuid -> entity, filled by every load and never emptied; read by the transform start-up.
std::unordered_map<std::uint32_t, Entity>& uuidToEntity();

} // namespace vesk
