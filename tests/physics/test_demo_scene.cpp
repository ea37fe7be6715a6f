// The demo physics playground read by the scene loader (which adds the base forces and the collider
// offsets) and stepped with the stable solver, which the demo game's configuration chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/engine/GameContext.h"
#include "ecs/Coordinator.h"
#include "physics/ContactListener.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "scene/SceneLoader.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {
Entity Named(const std::string& name) {
    Coordinator& c = RunningGame().coordinator;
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
        lines.push_back(std::string(kind) + " " + RunningGame().coordinator.GetComponent<Name>(self).name + " > " +
                        RunningGame().coordinator.GetComponent<Name>(other).name);
    }
    bool Has(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

constexpr float GroundTop = -410.0f;
constexpr float ShelfTop = -84.0f;
constexpr double Dt = 1.0 / 60.0;

class Playground : public ::testing::Test {
protected:
    GameContext game;
    Coordinator& c = game.coordinator;
    PhysicsSystem* physics = nullptr;

    // mainCamera: the grid follows the scene's camera at (0, 0), as in the engine; otherwise it stays
    // at the default (960, 540), as in a game without a camera.
    void Load(bool mainCamera = true) {
        LoadSceneFile(VESK_DEMO_SCENES "/Physics.scene", game.Store());
        physics = game.systems.physicsSystem.get();
        physics->SetSolver(PhysicsSolver::Stable);
        physics->keyPressedSource = [](int) { return false; };
        if (mainCamera) physics->cameraSource = [] { return vec2{0, 0}; };
    }
    Rigidbody2D& Body(Entity e) { return c.GetComponent<Rigidbody2D>(e); }
    const AABBCollider2D& Box(Entity e) { return c.GetComponent<AABBCollider2D>(e); }
    std::vector<Entity> NamedFrom(const std::string& prefix, int count) {
        std::vector<Entity> found;
        for (int k = 1; k <= count; ++k) found.push_back(Named(prefix + std::to_string(k)));
        return found;
    }
    // The deepest overlap among `these` and everything else (the smaller of the two axis overlaps).
    float DeepestOverlap(const std::vector<Entity>& these) {
        float deepest = 0;
        for (const Entity a : these)
            for (const Entity b : physics->entities) {
                if (a == b || Box(b).isTrigger) continue;
                const float x = std::min(Box(a).max.x, Box(b).max.x) - std::max(Box(a).min.x, Box(b).min.x);
                const float y = std::min(Box(a).max.y, Box(b).max.y) - std::max(Box(a).min.y, Box(b).min.y);
                deepest = std::max(deepest, std::min(x, y));
            }
        return deepest;
    }
};

class PlaygroundGrid : public Playground, public ::testing::WithParamInterface<bool> {};

TEST_P(PlaygroundGrid, BodiesFallLandBounceStackAndPassTheTrigger) {
    Load(GetParam());
    Log log;
    physics->contactListener = &log;
    const Entity bouncy = Named("Bouncy Crate"), heavy = Named("Heavy Crate"), slider = Named("Sliding Crate");
    const std::vector<Entity> stack = NamedFrom("Stacked Crate ", 3);
    ASSERT_NE(Named("Trigger Zone"), NoEntity);
    bool bounced = false;
    float highestSlide = Body(slider).pos.y;
    for (int step = 0; step < 300; ++step) {
        physics->Update(Dt);
        bounced = bounced || (Body(bouncy).grounded && Body(bouncy).vel.y > 100.0f);
        highestSlide = std::max(highestSlide, Body(slider).pos.y);
    }
    physics->contactListener = nullptr;

    EXPECT_TRUE(bounced);
    EXPECT_NEAR(Body(heavy).pos.y - 48.0f, GroundTop, 0.1f);
    EXPECT_TRUE(Body(heavy).grounded);
    EXPECT_NEAR(Body(bouncy).pos.y - 32.0f, GroundTop, 0.1f);
    // The stack rests on the shelf in its order, each crate at most the slop inside the one below.
    EXPECT_NEAR(Body(stack[0]).pos.y - 32.0f, ShelfTop, 0.1f);
    for (std::size_t k = 1; k < stack.size(); ++k) EXPECT_NEAR(Body(stack[k]).pos.y - Body(stack[k - 1]).pos.y, 64.0f, 0.1f);
    for (const Entity e : stack) EXPECT_FLOAT_EQ(Body(e).pos.x, -450.0f);
    // The pile came down to the ground.
    EXPECT_LT(Body(Named("Pile Crate 1")).pos.y, GroundTop + 40.0f);
    // The slider ("friction": 0) climbed the low step and ended against the wall.
    EXPECT_EQ(Body(slider).friction, 0.0f);
    EXPECT_GT(highestSlide, -378.0f + 6.0f);
    EXPECT_NEAR(Body(slider).pos.x + 32.0f, 860.0f, 0.5f);
    // The trigger zone saw the small crate come and go; it never collided.
    EXPECT_TRUE(log.Has("trigger enter Falling Through Trigger > Trigger Zone"));
    EXPECT_TRUE(log.Has("trigger exit Falling Through Trigger > Trigger Zone"));
    EXPECT_TRUE(log.Has("trigger enter Trigger Zone > Falling Through Trigger"));
    EXPECT_FALSE(log.Has("collision enter Falling Through Trigger > Trigger Zone"));
    EXPECT_NEAR(Body(Named("Falling Through Trigger")).pos.y - 24.0f, GroundTop, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(GridCentre, PlaygroundGrid, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MainCamera" : "DefaultCamera"; });

TEST_F(Playground, TheTowerAndThePyramidStandForAMinute) {
    Load();
    std::vector<Entity> standing = NamedFrom("Tower Crate ", 10);
    const std::vector<Entity> pyramid = NamedFrom("Pyramid Crate ", 15);
    standing.insert(standing.end(), pyramid.begin(), pyramid.end());
    for (const Entity e : standing) ASSERT_NE(e, NoEntity);

    for (int step = 0; step < 180; ++step) physics->Update(Dt); // they settle
    std::vector<vec2> settled;
    for (const Entity e : standing) settled.push_back(Body(e).pos);
    // Each crate rests the solver's slop (0.05) inside the one below.
    EXPECT_NEAR(Body(standing[0]).pos.y - 20.0f, GroundTop - 0.05f, 0.02f);
    EXPECT_NEAR(Body(standing[9]).pos.y - 20.0f, GroundTop + 360.0f - 0.5f, 0.05f);

    for (int second = 1; second <= 60; ++second) {
        SCOPED_TRACE("second " + std::to_string(second));
        for (int step = 0; step < 60; ++step) physics->Update(Dt);
        float farthest = 0;
        for (std::size_t k = 0; k < standing.size(); ++k) {
            const vec2 moved = Body(standing[k]).pos - settled[k];
            farthest = std::max({farthest, std::fabs(moved.x), std::fabs(moved.y)});
        }
        ASSERT_LE(farthest, 0.4f); // 1 % of a crate
        ASSERT_LE(DeepestOverlap(standing), 0.4f);
    }
    for (const Entity e : standing) {
        EXPECT_LT(std::fabs(Body(e).vel.x), 0.5f);
        EXPECT_LT(std::fabs(Body(e).vel.y), 0.5f);
    }
}

TEST_F(Playground, ThePlayerPushesThePile) {
    Load();
    const Entity player = Named("Player");
    const std::vector<Entity> pile = NamedFrom("Pile Crate ", 4);
    for (int step = 0; step < 90; ++step) physics->Update(Dt); // everything lands
    float pileBefore = 0;
    for (const Entity e : pile) pileBefore += Body(e).pos.x / 4;
    // Holding "run right": the player's script sets its speed every frame.
    for (int step = 0; step < 150; ++step) {
        Body(player).vel.x = 420.0f;
        physics->Update(Dt);
    }
    float pileAfter = 0;
    for (const Entity e : pile) pileAfter += Body(e).pos.x / 4;
    EXPECT_GT(pileAfter - pileBefore, 150.0f);
    EXPECT_GT(Body(player).pos.x, -400.0f);
    EXPECT_NEAR(Body(player).pos.y - 32.0f, GroundTop, 0.5f); // the player stays on the ground
    EXPECT_LE(DeepestOverlap({player}), 0.64f);
}

} // namespace
