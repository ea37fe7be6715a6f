// The demo physics scene read by the scene loader (which adds the base forces and the collider
// offsets) and stepped for five seconds on the process-wide coordinator, as the engine runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/engine/GameContext.h"
#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "physics/ContactListener.h"
#include "physics/PhysicsSystem.h"
#include "scene/SceneLoader.h"

using namespace vesk;

namespace {
Entity Named(const std::string& name) {
    Coordinator& c = GetCoordinator();
    for (Entity e = 0; e < c.GetLivingEntityCount(); ++e)
        if (const Name* n = c.Find<Name>(e); n != nullptr && n->name == name) return e;
    return NoEntity;
}

struct Log : ContactListener {
    std::vector<std::string> lines;
    void OnCollisionEnter(Entity self, const CollisionInfo& i) override { Add("collision enter", self, i.other); }
    void OnCollisionStay(Entity, const CollisionInfo&) override {}
    void OnCollisionExit(Entity self, const CollisionInfo& i) override { Add("collision exit", self, i.other); }
    void OnTriggerEnter(Entity self, Entity other) override { Add("trigger enter", self, other); }
    void OnTriggerStay(Entity, Entity) override {}
    void OnTriggerExit(Entity self, Entity other) override { Add("trigger exit", self, other); }
    void Add(const char* kind, Entity self, Entity other) {
        lines.push_back(std::string(kind) + " " + GetCoordinator().GetComponent<Name>(self).name + " > " +
                        GetCoordinator().GetComponent<Name>(other).name);
    }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

// The grid follows the main camera at (0, 0); with no camera connected it stays at (960, 540). The
// scene keeps its moving bodies where both grids reach them.
class DemoScene : public ::testing::TestWithParam<bool> {};

TEST_P(DemoScene, BodiesFallLandBounceStackAndPassTheTrigger) {
    GameContext game;
    Coordinator& c = game.coordinator;
    LoadSceneFile(VESK_DEMO_SCENES "/Physics.scene", c, game.layers);
    PhysicsSystem& physics = *c.physicsSystem;
    physics.keyPressedSource = [](int) { return false; };
    if (GetParam()) physics.cameraSource = [] { return vec2{0, 0}; }; // the scene's main camera
    else physics.cameraSource = nullptr;
    Log log;
    SetContactListener(&log);

    const Entity bouncy = Named("Bouncy Crate"), heavy = Named("Heavy Crate"), slider = Named("Sliding Crate");
    const Entity stack[] = {Named("Stacked Crate 1"), Named("Stacked Crate 2"), Named("Stacked Crate 3")};
    ASSERT_NE(Named("Trigger Zone"), NoEntity);
    auto body = [&](Entity e) -> Rigidbody2D& { return c.GetComponent<Rigidbody2D>(e); };
    bool bounced = false;
    float highestSlide = body(slider).pos.y;
    for (int step = 0; step < 300; ++step) {
        physics.Update(1.0 / 60.0);
        bounced = bounced || (body(bouncy).grounded && body(bouncy).vel.y > 100.0f);
        highestSlide = std::max(highestSlide, body(slider).pos.y);
    }
    SetContactListener(nullptr);

    const float groundTop = -410.0f, shelfTop = -84.0f;
    EXPECT_TRUE(bounced);
    EXPECT_NEAR(body(heavy).pos.y - 48.0f, groundTop, 3.0f);
    EXPECT_TRUE(body(heavy).grounded);
    EXPECT_NEAR(body(bouncy).pos.y - 32.0f, groundTop, 3.0f);
    // The stack rests on the shelf in its order (boxes on boxes sink into each other somewhat).
    EXPECT_NEAR(body(stack[0]).pos.y - 32.0f, shelfTop, 8.0f);
    EXPECT_GT(body(stack[1]).pos.y, body(stack[0]).pos.y + 16.0f);
    EXPECT_GT(body(stack[2]).pos.y, body(stack[1]).pos.y + 16.0f);
    for (const Entity e : stack) EXPECT_FLOAT_EQ(body(e).pos.x, -450.0f);
    // The pile came down to the ground.
    EXPECT_LT(body(Named("Pile Crate 1")).pos.y, groundTop + 40.0f);
    // The slider climbed the low step and ended against the wall.
    EXPECT_GT(highestSlide, -378.0f + 6.0f);
    EXPECT_NEAR(body(slider).pos.x + 32.0f, 860.0f, 3.0f);
    // The trigger zone saw the small crate come and go; it never collided.
    EXPECT_TRUE(log.Has("trigger enter Falling Through Trigger > Trigger Zone"));
    EXPECT_TRUE(log.Has("trigger exit Falling Through Trigger > Trigger Zone"));
    EXPECT_TRUE(log.Has("trigger enter Trigger Zone > Falling Through Trigger"));
    EXPECT_FALSE(log.Has("collision enter Falling Through Trigger > Trigger Zone"));
    EXPECT_NEAR(body(Named("Falling Through Trigger")).pos.y - 24.0f, groundTop, 3.0f);
}

INSTANTIATE_TEST_SUITE_P(GridCentre, DemoScene, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MainCamera" : "DefaultCamera"; });
} // namespace
