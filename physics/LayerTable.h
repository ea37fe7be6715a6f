#pragma once
// Collision layers 0 ... 15 and the 16 x 16 matrix of which layer pairs may collide.
#include <array>
#include <cstdint>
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

// For a candidate pair with the lower entity id first: true when either layer is above 15,
// otherwise the matrix cell (layer of first, layer of second).
bool LayersAllowCollision(const LayerTable& layers, const Coordinator& coordinator, Entity first, Entity second);
// The same for the two layers themselves.
inline bool LayersAllowCollision(const LayerTable& layers, std::uint8_t first, std::uint8_t second) {
    return first > 15 || second > 15 || layers.collisionMatrix[first * 16u + second];
}

} // namespace vesk
