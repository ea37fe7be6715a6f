#pragma once
#include "ecs/Math.h"
#include "ecs/System.h"

namespace vesk {

// Turns every Transform into its world matrix and keeps bodies, boxes and renderers in step.
class TransformSystem : public System {
public:
    void Init();   // scene start: parent links from parentUUID, first matrices
    void Update(); // once per frame
    void SetTransformPosition(Entity entity, vec3 position);
    void SetTransformRotation(Entity entity, vec3 rotation);
    void SetTransformScale(Entity entity, vec3 scale);
};

} // namespace vesk
