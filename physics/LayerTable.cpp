#include "physics/LayerTable.h"

#include "ecs/Coordinator.h"

namespace vesk {

LayerTable::LayerTable() {
    for (int i = 0; i < 16; ++i) layerNames[i] = "Layer " + std::to_string(i);
    layerVisible.fill(true);
    collisionMatrix.fill(true);
}

bool LayersAllowCollision(const LayerTable& layers, const Coordinator& coordinator, Entity first, Entity second) {
    const unsigned la = coordinator.GetLayer(first);
    const unsigned lb = coordinator.GetLayer(second);
    if (la > 15 || lb > 15) return true;
    return layers.collisionMatrix[la * 16 + lb];
}

} // namespace vesk
