// The stable contact solver: landing, resting, impacts, pushing, friction, triggers, and the contact
// events, which must be the documented mode's.
#include "tests/physics/PhysicsFixture.h"
#include "physics/PhysicsRecords.h"

#include <cmath>
#include <functional>

using namespace vesk;

namespace {

// One cell of the grid around the default centre (960, 540): x 710..960, y 40..290.
constexpr vec2 FloorCenter{850, 180};
constexpr vec2 FloorSize{200, 40};
// The centre's y plus half the height: 180 + 40 / 2.
constexpr float FloorTop = 200.0f;

// Selects the stable solver once the base fixture is set up. Tests that call Fresh() for a further
// case select it again themselves.
class StableSolverTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        Physics().SetSolver(PhysicsSolver::Stable);
    }
    Entity Floor() { return Static(FloorCenter, FloorSize); }
    // The size stays at BodyDesc's default, which the numbers in these tests take as 40 x 40: a
    // crate resting on a surface has its centre 20 above it.
    Entity Crate(vec2 center, float mass = 1, vec2 vel = {0, 0}, float gravity = 1, float bounciness = 0) {
        BodyDesc desc;
        desc.center = center;
        desc.mass = mass;
        desc.vel = vel;
        desc.gravity = gravity;
        desc.bounciness = bounciness;
        return Make(desc);
    }
    // Runs through the whole list without stopping, so the latest match wins; null if there is
    // none. The pointer leads into listener.events and must not be used after the list is cleared
    // or grows.
    const CollisionInfo* LastInfo(const std::string& kind, Entity self) const {
        const CollisionInfo* found = nullptr;
        for (const auto& e : listener.events)
            if (e.kind == kind && e.self == self) found = &e.info;
        return found;
    }
};

TEST_F(StableSolverTest, AFastBoxComesToRestOnTheFloorWithoutPassingThrough) {
    Floor();
    // The bottom edge starts 15 above the floor. With gravity the first step covers 615 / 60 =
    // 10.25 and leaves a gap of 4.75; the next, at 630, would cover 10.5 and end 5.75 inside the
    // floor if nothing held the box back.
    const Entity box = Crate({850, FloorTop + 20 + 15}, 1, {0, -600});
    // Followed over every step, because the final position would not show that the box had sunk in
    // for a moment and been pushed out again.
    float lowest = Body(box).pos.y;
    for (int step = 0; step < 60; ++step) {
        Step();
        lowest = std::min(lowest, Body(box).pos.y);
    }
    EXPECT_GT(lowest - 20, FloorTop - 0.4f); // never more than 1 % of its size inside the floor
    EXPECT_NEAR(Body(box).pos.y - 20, FloorTop, 0.1f);
    EXPECT_NEAR(Body(box).vel.y, 0.0f, 0.5f);
    EXPECT_TRUE(Body(box).grounded);
}

TEST_F(StableSolverTest, BodiesAtRestReportNoVelocity) {
    Static({960, 20}, {800, 40}); // top at 40
    const Entity alone = Crate({700, 60});
    std::vector<Entity> stack;
    // The lowest box starts exactly on the floor (60 - 20 = 40). The spacing of 41 for boxes 40
    // high leaves gaps of 1, so the stack first has to fall together and settle.
    for (int k = 0; k < 5; ++k) stack.push_back(Crate({1000, 60.0f + 41.0f * k}));
    // One second to settle; from then on every single step has to be quiet, not just the last one.
    Step(60);
    for (int step = 0; step < 120; ++step) {
        Step();
        for (const Entity e : {alone, stack[0], stack[2], stack[4]}) {
            ASSERT_LT(std::fabs(Body(e).vel.x), 0.5f) << "entity " << e << " step " << step;
            ASSERT_LT(std::fabs(Body(e).vel.y), 0.5f) << "entity " << e << " step " << step;
        }
    }
    // Stacked boxes rest on each other, each at most the slop inside the one below.
    for (std::size_t k = 1; k < stack.size(); ++k)
        EXPECT_NEAR(Body(stack[k]).pos.y - Body(stack[k - 1]).pos.y, 40.0f, 0.1f);
}

TEST_F(StableSolverTest, EqualMassesMeetingHeadOnSwapOrStopByBounciness) {
    struct Case {
        float bounciness;
        float leftAfter, rightAfter;
    };
    // With bounciness 1 equal masses exchange their velocities. With 0 they end at the common
    // velocity, (200 - 200) / 2 = 0.
    for (const Case c : {Case{1.0f, -200.0f, 200.0f}, Case{0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.bounciness);
        Fresh();
        Physics().SetSolver(PhysicsSolver::Stable);
        const Entity left = Crate({800, 150}, 1, {200, 0}, 0, c.bounciness);
        const Entity right = Crate({900, 150}, 1, {-200, 0}, 0, c.bounciness);
        // The facing edges are at 820 and 880. The gap of 60 closes at 400 per second, so they
        // touch around step 9 and about 20 steps remain for the response.
        Step(30); // they meet after about 0.15 s
        EXPECT_NEAR(Body(left).vel.x, c.leftAfter, 1.0f);
        EXPECT_NEAR(Body(right).vel.x, c.rightAfter, 1.0f);
        EXPECT_NEAR(Body(left).vel.y, 0.0f, 1e-3f);
        // Allows an overlap of 1 % of the box size, as in the floor test.
        EXPECT_LE(Box(left).max.x, Box(right).min.x + 0.4f);
    }
}

TEST_F(StableSolverTest, AHeavyBoxPushesALightOneAndKeepsGoing) {
    const Entity heavy = Crate({800, 150}, 10, {100, 0}, 0);
    const Entity light = Crate({860, 150}, 1, {0, 0}, 0);
    // The gap of 20 closes at 100 per second, in about 12 steps; the rest of the time they move as
    // a pair.
    Step(30);
    // Momentum is kept and they move on together.
    EXPECT_NEAR(Body(heavy).vel.x, 1000.0f / 11.0f, 0.5f);
    // The momentum before is 10 x 100 + 1 x 0 = 1000, shared by a total mass of 11, which gives
    // about 90.9 for both since neither bounces.
    EXPECT_NEAR(Body(light).vel.x, 1000.0f / 11.0f, 0.5f);
    EXPECT_GT(Body(light).pos.x, 860.0f);
}

TEST_F(StableSolverTest, ABodyDrivenLikeAPlayerPushesACrateAlongTheFloor) {
    Static({960, 20}, {1200, 40}); // top at 40
    // Both boxes start resting on the floor, the pusher's right edge at 620 and the crate's left
    // edge at 630.
    const Entity pusher = Crate({600, 60});
    const Entity crate = Crate({650, 60});
    Step(10);
    const float start = Body(crate).pos.x;
    // Unhindered, the pusher covers 240 in these 60 steps and uses the first 10 to reach the
    // crate, so the crate can gain about 230. The bound of 200 leaves the remainder to friction.
    for (int step = 0; step < 60; ++step) {
        Body(pusher).vel.x = 240; // as a script sets it every frame
        Step();
    }
    // Friction slows the pair a little; the crate goes along, in front of the pusher.
    EXPECT_GT(Body(crate).pos.x - start, 200.0f);
    // The crate must be carried by contact at its edge, not by the pusher sinking into it.
    EXPECT_GE(Box(crate).min.x, Box(pusher).max.x - 0.4f);
    EXPECT_NEAR(Body(crate).pos.y, 60.0f, 0.1f);
}

TEST_F(StableSolverTest, FrictionStopsASlidingBoxAndIceLetsItSlide) {
    struct Case {
        float friction;
        float expectedDistance; // v^2 / (2 mu g), with the floor's friction 0.5
    };
    // For friction 0.5 the formula gives 90000 / 900 = 100, and stopping takes 300 / 450 = 0.67 s,
    // well within the 60 steps. For 0 it would divide by zero, so that row holds the distance
    // covered in one second at an unchanged 300.
    for (const Case c : {Case{0.5f, 300.0f * 300.0f / (2 * 0.5f * 900.0f)}, Case{0.0f, 300.0f}}) {
        SCOPED_TRACE(c.friction);
        Fresh();
        Physics().SetSolver(PhysicsSolver::Stable);
        Static({960, 20}, {1200, 40});
        const Entity box = Crate({500, 60});
        Body(box).friction = c.friction;
        // Lets the floor contact settle before the start is taken and the push is given, so that
        // landing does not affect the distance.
        Step(5);
        const float start = Body(box).pos.x;
        Body(box).vel.x = 300;
        Step(60);
        // Stepped motion only approximates the formula, hence the wide tolerance.
        EXPECT_NEAR(Body(box).pos.x - start, c.expectedDistance, 6.0f);
        EXPECT_NEAR(Body(box).vel.x, c.friction > 0 ? 0.0f : 300.0f, 0.5f);
    }
}

TEST_F(StableSolverTest, CollisionInfoCarriesTheSolversImpulseAndTheApproach) {
    Floor();
    const Entity box = Crate({850, FloorTop + 20 + 15}, 2, {0, -600});
    Step();
    const CollisionInfo* enter = LastInfo("collision enter", box);
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->impulseY, 0.0f); // nothing solved yet for a new contact
    // One step of gravity adds 900 / 60 = 15 to the 600.
    EXPECT_NEAR(enter->relativeVelocityY, -615.0f, 1e-2f); // own velocity minus the floor's, gravity included
    Step(60);
    // Leaves only the next step's events for LastInfo to find. `enter` points into this list and
    // is not used from here on.
    listener.events.clear();
    Step();
    const CollisionInfo* stay = LastInfo("collision stay", box);
    ASSERT_NE(stay, nullptr);
    // Resting: the floor gives the box its weight over one step, 2 x 900 / 60, upwards.
    EXPECT_NEAR(stay->impulseY, 30.0f, 0.1f);
    EXPECT_NEAR(stay->impulseX, 0.0f, 1e-3f);
    // A resting box still reports an approach speed: it is the 900 / 60 = 15 that gravity adds in
    // the step, before the contact takes it away again.
    EXPECT_NEAR(stay->relativeVelocityY, -15.0f, 0.1f);
    // The record kept on the box must show the same impulse as the event.
    EXPECT_NEAR(Box(box).contacts[0].impulse.y, 30.0f, 0.1f);
}

TEST_F(StableSolverTest, TriggersRaiseTheirEventsAndAreNeverResolved) {
    BodyDesc zoneSpec;
    // Covers x 760..960 and y 130..330, so both crates start inside it, and they are too far apart
    // to touch each other.
    zoneSpec.center = {860, 230};
    zoneSpec.size = {200, 200};
    zoneSpec.isStatic = zoneSpec.trigger = true;
    const Entity zone = Make(zoneSpec);
    const Entity moving = Crate({800, 220}, 1, {6, 0}, 0);
    const Entity resting = Crate({900, 220}, 1, {0, 0}, 0);
    Step(2);
    EXPECT_EQ(listener.Count("trigger enter", moving), 1);
    // The step that raises the enter raises a stay as well, so two steps give one enter and two
    // stays.
    EXPECT_EQ(listener.Count("trigger stay", moving), 2);
    // One enter for each of the two crates.
    EXPECT_EQ(listener.Count("trigger enter", zone), 2);
    EXPECT_EQ(listener.Count("collision enter", zone), 0);
    // Compared exactly: without gravity, any difference at all would mean that the trigger had
    // acted on the crate.
    EXPECT_EQ(Body(moving).vel, (vec2{6, 0}));
    EXPECT_FLOAT_EQ(Body(moving).pos.x, 800 + 2 * 6 * Dtf);
    EXPECT_EQ(Body(resting).pos, (vec2{900, 220}));
    for (const ContactRecord& record : Box(moving).contacts) EXPECT_EQ(record.impulse, (vec2{0, 0}));
}

// The documented mode's contact cases, built again and stepped in both modes: the events, their order
// and their contact data must be the same in the step that meets the contact (after it the responses
// move the bodies differently), and all along for a trigger, which neither mode resolves.
TEST_F(StableSolverTest, EventsMatchTheDocumentedModeOnItsContactCases) {
    struct Scenario {
        const char* name;
        std::function<void()> build;
        int steps;
        // Left null for the scenarios that end after their first steps; the loop below checks for
        // that before calling it.
        std::function<void()> then = nullptr; // and 4 steps more
    };
    // The first two scenarios hold the same bodies in opposite order of creation, so that the
    // roles of the two entities in the pair are tried both ways.
    const Scenario scenarios[] = {
        {"fast box onto the floor, box first",
         [this] {
             Crate({850, FloorTop + 35}, 1, {0, -600}, 0, 0.5f);
             Floor();
         },
         1},
        {"fast box onto the floor, floor first",
         [this] {
             Floor();
             Crate({850, FloorTop + 35}, 1, {0, -600}, 0, 0.5f);
         },
         1},
        {"two floor tiles and a wall",
         [this] {
             // Stands across the seam of the two tiles at x = 850, 2 deep in both (bottom at 198,
             // tops at 200), and 1 deep in the wall (right edge at 870, wall from 869). One step
             // therefore has three contacts to put in order.
             Crate({850, FloorTop + 18}, 1, {0, 0}, 0);
             Static({830, 180}, {40, 40});
             Static({870, 180}, {40, 40});
             Static({889, 250}, {40, 200});
         },
         1},
        {"jumping body in the floor",
         [this] {
             // Starts 8 deep in the floor and rises 300 / 60 = 5 per step, so it still overlaps by
             // 3 after the step although it is already leaving.
             Crate({850, FloorTop + 12}, 1, {0, 300}, 0);
             Floor();
         },
         1},
        {"pair sharing four cells",
         [this] {
             BodyDesc desc;
             // Centred near the grid corner (960, 540), both boxes reach into all four cells
             // around it, so the same pair can be met in several cells.
             desc.size = {30, 20};
             desc.center = {955, 540};
             Make(desc);
             desc.center = {965, 540};
             Make(desc);
         },
         1},
        {"trigger zone",
         [this] {
             // Has to be made before the zone, because the follow-up moves entity 0 out of it by
             // number. That makes the comparison cover leaving the trigger too.
             Crate({850, 220}, 1, {6, 0}, 0);
             BodyDesc desc;
             desc.center = {860, 230};
             desc.isStatic = desc.trigger = true;
             Make(desc);
         },
         2,
         [this] { SetPosition(*coordinator, 0, {600, 100}); }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::vector<RecordingListener::Event> byMode[2];
        for (const PhysicsSolver mode : {PhysicsSolver::Documented, PhysicsSolver::Stable}) {
            Fresh();
            Physics().SetSolver(mode);
            scenario.build();
            Step(scenario.steps);
            if (scenario.then) {
                scenario.then();
                Step(4);
            }
            // The comparison serves as the index: Documented goes to 0, Stable to 1. The events
            // are copied before the next pass starts afresh.
            byMode[mode == PhysicsSolver::Stable] = listener.events;
        }
        // Turns events into text such as "trigger enter 0>1", so a mismatch prints both sequences
        // in readable form.
        const auto lines = [](const std::vector<RecordingListener::Event>& events) {
            std::vector<std::string> out;
            for (const auto& e : events) out.push_back(e.kind + " " + std::to_string(e.self) + ">" + std::to_string(e.other));
            return out;
        };
        // Has to be an ASSERT: equal lists also mean equal lengths, and the loop below uses
        // byMode[0]'s size to index byMode[1].
        ASSERT_EQ(lines(byMode[0]), lines(byMode[1]));
        for (std::size_t k = 0; k < byMode[0].size(); ++k) {
            const auto& documented = byMode[0][k];
            const auto& stable = byMode[1][k];
            EXPECT_EQ(documented.kind, stable.kind) << k;
            EXPECT_EQ(documented.self, stable.self) << k;
            EXPECT_EQ(documented.other, stable.other) << k;
            // Normals are compared exactly, since both modes meet the contact in the same state.
            EXPECT_EQ(documented.info.normalX, stable.info.normalX) << k;
            EXPECT_EQ(documented.info.normalY, stable.info.normalY) << k;
        }
        // Two empty logs would match as well, so at least one event is required.
        EXPECT_GT(byMode[0].size(), 0u);
    }
}

} // namespace
