#pragma once
// Collision layers 0 ... 15 and the 16 x 16 matrix of which layer pairs may collide.
#include <array>
#include <string>

#include "ecs/Types.h"

namespace vesk {

class Coordinator;

struct LayerTable {
    LayerTable();
    std::array<std::string, 16> layerNames;
    std::array<bool, 16> layerVisible;
    std::array<bool, 256> collisionMatrix; // row-major: cell = row * 16 + column
};

LayerTable& GetLayerTable();

// For a candidate pair with the lower entity id first: true when either layer is above 15,
// otherwise the matrix cell (layer of first, layer of second).
bool LayersAllowCollision(const Coordinator& coordinator, Entity first, Entity second);

} // namespace vesk
