/*
 * Checks that a new coordinator's first entity gets id 0 and enters the transform system's set but
 * not the physics system's.
 */
#include <gtest/gtest.h>

#include "ecs/Coordinator.h"
#include "physics/PhysicsSystem.h"
#include "ecs/transform/TransformSystem.h"

TEST(Coordinator, NewEntityIsOnlyInTransformSystem) {
    Coordinator c;
    Entity e = c.CreateEntity();
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(c.transformSystem->entities.count(e), 1u);
    EXPECT_EQ(c.physicsSystem->entities.count(e), 0u);
}
