#pragma once
#include <cstdint>
#include <functional>

#include "ecs/System.h"
#include "platform/Math.h"

namespace vesk {

// Turns every Transform into its world matrix and keeps bodies, boxes and renderers in step.
class Coordinator;

class TransformSystem : public System {
public:
    explicit TransformSystem(Coordinator& coordinator) : coordinator(coordinator) {}

    void Init();   // scene start: parent links from parentUUID, first matrices
    void Update(); // once per frame
    // Links one entity to the parent its parentUUID names (an entity made while the scene runs); a
    // uuid no living entity carries makes it a root.
    void LinkParent(Entity entity);
    void SetTransformPosition(Entity entity, vec3 position);
    void SetTransformRotation(Entity entity, vec3 rotation);
    void SetTransformScale(Entity entity, vec3 scale);

    // Told the mesh id of a renderer whose entity's z changed, so the renderer re-sorts its batch.
    std::function<void(std::uint64_t meshId)> meshDepthChanged;

private:
    Coordinator& coordinator;
};

} // namespace vesk
