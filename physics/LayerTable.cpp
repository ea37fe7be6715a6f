/*
 * Starts a table with every layer visible and every pair colliding, and reduces an entity pair to
 * its layers.
 */
#include "physics/LayerTable.h"

#include "ecs/Coordinator.h"

namespace vesk {

LayerTable::LayerTable() {
    for (int i = 0; i < 16; ++i) layerNames[i] = "Layer " + std::to_string(i);
    // Without these two fills the bool arrays would start with indeterminate values.
    layerVisible.fill(true);
    collisionMatrix.fill(true);
}

bool LayersAllowCollision(const LayerTable& layers, const Coordinator& coordinator, Entity first, Entity second) {
    return LayersAllowCollision(layers, coordinator.GetLayer(first), coordinator.GetLayer(second));
}

} // namespace vesk
