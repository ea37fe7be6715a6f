#pragma once
#include "ecs/System.h"

// Fixed-step rigid bodies on axis-aligned boxes: forces, integration, collisions, contact events.
class PhysicsSystem : public System {
public:
    void Update(double dt);

    float gravityStrength = 900.0f;
    bool stepMode = false;
};
