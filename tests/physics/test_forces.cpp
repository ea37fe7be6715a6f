// Forces, force ids and integration of one body.
#include "tests/support/LogCapture.h"
#include "tests/physics/PhysicsFixture.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"

#include <cmath>

using namespace vesk;


namespace {

// Far from everything, well inside the grid around the default camera position.
constexpr vec2 Open{960, 540};

// With a step of 1/60 s and a world gravity of 900 units per second squared, one step of full
// gravity adds 15 to the downward speed. The expected values below are worked by hand from those
// two numbers.
class ForcesTest : public PhysicsTest {
protected:
    // Gravity, drag and velocity default to zero, so a test sees only the forces it asks for. Drag
    // is set on the body after Make.
    Entity Free(float mass, float gravity = 0, float drag = 0, vec2 vel = {0, 0}) {
        BodyDesc desc;
        desc.center = Open;
        desc.mass = mass;
        desc.gravity = gravity;
        desc.vel = vel;
        const Entity e = Make(desc);
        Body(e).drag = drag;
        return e;
    }
};

// The mass cancels out: the force grows with it and the acceleration divides by it, leaving 900 /
// 60 = 15 per step for 0.5 and 250 alike.
TEST_F(ForcesTest, GravityAddsTheSameVelocityPerStepWhateverTheMass) {
    for (const float mass : {0.5f, 2.0f, 3.0f, 250.0f}) {
        SCOPED_TRACE(mass);
        const Entity e = Free(mass, 1.0f);
        Step();
        EXPECT_FLOAT_EQ(Body(e).vel.y, -15.0f);
        // The position moves with the velocity already updated in this step: 540 - 15 / 60 =
        // 539.75. Integrating with the old velocity would leave it at 540.
        EXPECT_FLOAT_EQ(Body(e).pos.y, Open.y - 15.0f * Dtf);
        Step();
        EXPECT_FLOAT_EQ(Body(e).vel.y, -30.0f);
        // The step writes the body position into the Transform.
        EXPECT_FLOAT_EQ(coordinator->GetComponent<Transform>(e).position.y, Body(e).pos.y);
        // The next mass is tried at the same point, so this body has to go first or the two would
        // overlap.
        coordinator->DestroyEntity(e);
    }
}

TEST_F(ForcesTest, GravityScaleMultipliesTheWorldGravity) {
    const Entity e = Free(1.0f, 0.5f);
    Step();
    EXPECT_FLOAT_EQ(Body(e).vel.y, -7.5f);
}

TEST_F(ForcesTest, DragOpposesTheVelocityPredictedFromTheOtherForcesOfTheStep) {
    // mass 2, drag 4, moving at (30, 0); gravity (0, -1800) and an impulse (0, 2400) in the same step.
    // Predicted velocity (30, 0) + (0, 600) / 2 / 60 = (30, 5); drag force = -0.5 * 4 * (30, 5).
    const Entity e = Free(2.0f, 1.0f, 4.0f, {30, 0});
    AddImpulseForce(Body(e), {0, 1}, 2400.0f);
    Step();
    // The drag force is (-60, -10), which takes 60 / 2 / 60 = 0.5 from x and leaves 29.5. In y the
    // impulse and gravity sum to 600, drag leaves 590, and the velocity ends near 4.917.
    EXPECT_NEAR(Body(e).vel.x, 30.0f - 60.0f / 2.0f / 60.0f, 1e-4);
    EXPECT_NEAR(Body(e).vel.y, (600.0f - 10.0f) / 2.0f / 60.0f, 1e-4);
    // The step leaves the drag it worked out in the body's record as a length and a unit
    // direction: the predicted speed sqrt(925), about 30.41, times 0.5 * 4.
    const Force& drag = Body(e).alwaysForces.at(DragForceId);
    EXPECT_NEAR(drag.magnitude, std::sqrt(925.0f) * 2.0f, 1e-3);
    EXPECT_NEAR(drag.direction.y, -5.0f / std::sqrt(925.0f), 1e-6);
}

// A zero velocity has no direction to normalise. A division by its length would give NaN, and the
// exact comparisons with zero would then fail.
TEST_F(ForcesTest, DragOfABodyAtRestIsZero) {
    const Entity e = Free(1.0f, 0.0f, 3.0f);
    Step();
    EXPECT_EQ(Body(e).vel, (vec2{0, 0}));
    EXPECT_EQ(Body(e).alwaysForces.at(DragForceId).magnitude, 0.0f);
}

TEST_F(ForcesTest, ImpulseAppliesInTheNextStepOnlyAndItsIdIsReused) {
    const Entity e = Free(2.0f);
    // Automatic ids start at 5 on this body, and the counter moves on only when no freed id is
    // waiting.
    const ForceID id = AddImpulseForce(Body(e), {1, 0}, 120.0f);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(Body(e).vel.x, 0.0f); // nothing before the step
    Step();
    EXPECT_FLOAT_EQ(Body(e).vel.x, 120.0f / 2.0f * Dtf);
    // Once applied, the impulse leaves the table and its id joins the freed ones. The second step
    // therefore keeps the speed at 120 / 2 / 60 = 1.
    EXPECT_FALSE(Body(e).timedForces.contains(id));
    ASSERT_EQ(Body(e).freeForceIds.size(), 1u);
    Step();
    EXPECT_FLOAT_EQ(Body(e).vel.x, 120.0f / 2.0f * Dtf);
    // The first new impulse takes the freed 5. The queue is then empty, so the second takes 6 from
    // the counter.
    EXPECT_EQ(AddImpulseForce(Body(e), {1, 0}, 1.0f), id);
    EXPECT_EQ(AddImpulseForce(Body(e), {1, 0}, 1.0f), 6u);
}

TEST_F(ForcesTest, FreedIdsAreReusedFirstInFirstOutBeforeNewOnes) {
    Rigidbody2D body;
    body.nextForceId = 12;
    body.freeForceIds = {7, 9};
    EXPECT_EQ(AddForce(body, {1, 0}, 1, false, 0, true), 7u);
    EXPECT_EQ(AddForce(body, {1, 0}, 1, false, 0, true), 9u);
    EXPECT_EQ(AddForce(body, {1, 0}, 1, false, 0, true), 12u);
    // Only the third force used the counter, so it moved by one, from 12 to 13.
    EXPECT_EQ(body.nextForceId, 13u);
    EXPECT_EQ(body.timedForces.size(), 3u);
}

// A force still applies in a step that begins before its duration is over. Its age runs 0.0167,
// 0.0333, 0.05, so the third step begins below 0.04, applies in full, and then removes it.
TEST_F(ForcesTest, ForceOverTimeAppliesInExactlyThreeStepsForFourHundredths) {
    const Entity e = Free(1.0f);
    const ForceID id = AddForceOverTime(Body(e), {0, 1}, 60.0f, 0.04f);
    const float expectedAge[] = {Dtf, Dtf + Dtf};
    for (int step = 0; step < 2; ++step) {
        Step();
        ASSERT_TRUE(Body(e).timedForces.contains(id));
        EXPECT_FLOAT_EQ(Body(e).timedForces.at(id).age, expectedAge[step]);
    }
    Step();
    EXPECT_FALSE(Body(e).timedForces.contains(id));
    Step();
    // Three steps of 60 / 60 give a speed of 3, and the fourth step adds nothing.
    EXPECT_FLOAT_EQ(Body(e).vel.y, 3.0f * 60.0f * Dtf);
}

TEST_F(ForcesTest, ADeactivatedForceOverTimeNeitherAppliesNorAges) {
    const Entity e = Free(1.0f);
    const ForceID id = AddForceOverTime(Body(e), {0, 1}, 60.0f, 0.04f);
    Step();
    ActivateForce(Body(e), id, false);
    // The five inactive steps change neither age nor speed, so the force resumes with two applying
    // steps left. Three more steps then bring the speed from 1 to 3 and see the force removed.
    Step(5);
    EXPECT_FLOAT_EQ(Body(e).timedForces.at(id).age, Dtf);
    EXPECT_FLOAT_EQ(Body(e).vel.y, 1.0f);
    ActivateForce(Body(e), id, true);
    Step(3);
    EXPECT_FALSE(Body(e).timedForces.contains(id));
    EXPECT_FLOAT_EQ(Body(e).vel.y, 3.0f);
}

TEST_F(ForcesTest, ForeverImpulseAppliesOncePerActivationAndIsKept) {
    const Entity e = Free(1.0f);
    // NoForceId as the last argument asks for an automatic id; another value is used as the id
    // itself.
    const ForceID id = AddForeverImpulseForce(Body(e), {1, 0}, 60.0f, true, NoForceId);
    EXPECT_EQ(id, 5u);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        // The first of the two steps applies the impulse and switches it off, and the second shows
        // that it stays off. Each cycle thus adds 60 / 60 = 1 to the speed.
        Step(2);
        EXPECT_FLOAT_EQ(Body(e).vel.x, static_cast<float>(cycle));
        ASSERT_TRUE(Body(e).timedForces.contains(id));
        EXPECT_FALSE(Body(e).timedForces.at(id).active);
        EXPECT_EQ(Body(e).timedForces.at(id).age, 0.0f);
        ActivateForce(Body(e), id, true);
    }
    // The record is never removed, so its id must not be handed out again.
    EXPECT_TRUE(Body(e).freeForceIds.empty());
}

TEST_F(ForcesTest, ExplicitForeverIdsAndBadActivationsAreReported) {
    Rigidbody2D body;
    LogCapture out(LogLevel::Debug);
    EXPECT_EQ(AddForeverImpulseForce(body, {1, 0}, 1, false, 40), 40u);
    EXPECT_EQ(body.nextForceId, 5u); // an explicit id takes no automatic one
    // Adding under an explicit id that is taken is refused, and the first record stays as it was,
    // with magnitude 1 and not 2.
    EXPECT_EQ(AddForeverImpulseForce(body, {0, 1}, 2, true, 40), NoForceId);
    EXPECT_EQ(body.timedForces.at(40).magnitude, 1.0f);
    ActivateForce(body, 41, true);
    ActivateForce(body, DragForceId, true); // always-active forces cannot be addressed
    // The three lines come in call order: one from the refused add, then one from each of the two
    // activations.
    EXPECT_EQ(out.Text(), "ERROR: ForceID to be added already exists.\n"
                          "ERROR: ForceID to be activated is invalid.\n"
                          "ERROR: ForceID to be activated is invalid.\n");
}

// The explicit 5 leaves the counter at 5, so the impulse is given the same id. An automatic add
// does not refuse a taken id: the new record replaces the old one, and the forever flag goes with
// it.
TEST_F(ForcesTest, AnExplicitIdThatLaterComesUpAutomaticallyIsOverwritten) {
    Rigidbody2D body;
    AddForeverImpulseForce(body, {1, 0}, 1, false, 5);
    EXPECT_EQ(AddImpulseForce(body, {0, 1}, 9), 5u);
    EXPECT_FALSE(body.timedForces.at(5).forever);
    EXPECT_EQ(body.timedForces.at(5).magnitude, 9.0f);
}

TEST_F(ForcesTest, AlwaysActiveForcesAreAddedOnceAndApplyEveryStep) {
    const Entity e = Free(2.0f);
    EXPECT_EQ(AddAlwaysActiveForce(Body(e), 7, {1, 0}, 4.0f), 7u);
    // A second always-active force under the same id is refused, so the speed after three steps is
    // 3 * 4 / 2 / 60 = 0.1 in x and nothing in y.
    EXPECT_EQ(AddAlwaysActiveForce(Body(e), 7, {0, 1}, 100.0f), NoForceId);
    const auto before = Body(e).alwaysForces.size();
    AddBaseForces(Body(e)); // the scene start-up repeat
    EXPECT_EQ(Body(e).alwaysForces.size(), before);
    Step(3);
    EXPECT_FLOAT_EQ(Body(e).vel.x, 3.0f * 4.0f / 2.0f * Dtf);
    EXPECT_EQ(Body(e).vel.y, 0.0f);
}

// The body still moves with the velocity it has, 10 * 0.2 = 2 units, but gravity is left out and
// the impulse stays in the table, waiting for a shorter step.
TEST_F(ForcesTest, AStepOfAFifthOfASecondOrMoreSumsNoForces) {
    const Entity e = Free(1.0f, 1.0f, 0.0f, {10, 0});
    const ForceID id = AddImpulseForce(Body(e), {1, 0}, 500.0f);
    Physics().Update(0.2);
    EXPECT_EQ(Body(e).vel, (vec2{10, 0}));
    EXPECT_TRUE(Body(e).timedForces.contains(id));
    EXPECT_FLOAT_EQ(Body(e).pos.x, Open.x + 2.0f);
}

TEST_F(ForcesTest, ABodyWithoutPositiveMassStaysPutAndIsReportedOnce) {
    const Entity e = Free(0.0f, 1.0f);
    coordinator->GetComponent<Name>(e).name = "Crate";
    StreamCapture err(std::cerr);
    Step(3);
    EXPECT_EQ(Body(e).pos, Open);
    EXPECT_EQ(Body(e).vel, (vec2{0, 0}));
    const std::string text = err.Text();
    EXPECT_NE(text.find("Entity " + std::to_string(e) + " (\"Crate\")"), std::string::npos) << text;
    // The search starts at the end of the first reported line, so a second report from the later
    // steps would be found.
    EXPECT_EQ(text.find("Entity", text.find('\n')), std::string::npos) << "reported more than once: " << text;

    // Resting on a floor it still collides, but gathers no forces it would never apply.
    Static({Open.x, Open.y - 39}, {400, 40});
    // The floor's top is at 501 + 20 = 521 and the body's underside at 520, so they overlap by one
    // unit and the contact is there from the start.
    Step(10);
    EXPECT_TRUE(Body(e).timedForces.empty());
    EXPECT_TRUE(Body(e).grounded);
}

TEST_F(ForcesTest, SetPositionMovesTransformMatrixRendererAndBox) {
    for (const float degrees : {0.0f, 90.0f, -30.0f}) {
        SCOPED_TRACE(degrees);
        Fresh();
        const Entity e = Free(1.0f);
        Transform& transform = coordinator->GetComponent<Transform>(e);
        // The new position has only x and y, so a depth other than zero shows that z is kept.
        transform.position.z = 3.0f;
        transform.rotation = {0, 0, degrees};
        transform.scale = {2, 4, 1};
        coordinator->AddComponent(e, Renderer{});
        SetPosition(*coordinator, e, {100, 200});
        EXPECT_EQ(Body(e).prevPos, Open);
        EXPECT_EQ(Body(e).pos, (vec2{100, 200}));
        EXPECT_EQ(transform.position, (vec3{100, 200, 3}));
        EXPECT_EQ(transform.model, LocalMatrix({100, 200, 3}, {0, 0, degrees}, {2, 4, 1}));
        EXPECT_TRUE(coordinator->GetComponent<Renderer>(e).transformChanged);
        EXPECT_TRUE(Box(e).boundsUpdated);
        // The box stays 40 by 40 around the new centre at each angle and with the scale of (2, 4):
        // neither turns or stretches it.
        EXPECT_EQ(Box(e).min, (vec2{80, 180}));
        EXPECT_EQ(Box(e).max, (vec2{120, 220}));
    }
}

// The step moves a body several times (integration, the response) and leaves its matrix and
// renderer flag as SetPosition would at the final position.
TEST_F(ForcesTest, AStepLeavesEachMovedBodysMatrixAtItsFinalPosition) {
    for (const PhysicsSolver solver : {PhysicsSolver::Documented, PhysicsSolver::Stable}) {
        SCOPED_TRACE(solver == PhysicsSolver::Stable ? "stable" : "documented");
        Fresh();
        Physics().SetSolver(solver);
        Static({960, 480}, {400, 40}); // the floor, top at 500
        BodyDesc desc;
        desc.center = {960, 519.5f}; // half a unit inside the floor: the response moves it too
        desc.gravity = 1;
        const Entity e = Make(desc);
        Transform& transform = coordinator->GetComponent<Transform>(e);
        transform.position.z = 2.0f;
        transform.rotation = {0, 0, 30};
        transform.scale = {40, 40, 1};
        coordinator->AddComponent(e, Renderer{});
        for (int step = 0; step < 3; ++step) {
            // Cleared before each step, so that finding it set afterwards proves this step set it.
            coordinator->GetComponent<Renderer>(e).transformChanged = false;
            Step();
            const vec2 pos = Body(e).pos;
            EXPECT_EQ(transform.position, (vec3{pos.x, pos.y, 2}));
            EXPECT_EQ(transform.model, LocalMatrix({pos.x, pos.y, 2}, {0, 0, 30}, {40, 40, 1}));
            EXPECT_TRUE(coordinator->GetComponent<Renderer>(e).transformChanged);
        }
        // Without a contact the response would never have moved the body, and the checks above
        // would cover integration alone.
        EXPECT_FALSE(listener.events.empty()) << "the body touched the floor";
    }
}

// A body's forces are stored by id: ascending as unsigned, so drag (all bits set) is last, whatever
// the order they were added in; freed ids come back first in, first out, however many there are.
TEST(ForceStorage, KeepsForcesInIdOrderAndFreedIdsInTheirOrder) {
    ForceTable table;
    // Indexing with an id that is not there creates its record, while at() throws for one, as
    // checked below.
    for (const ForceID id : {ForceID{5}, DragForceId, ForceID{1}, ForceID{3}, ForceID{9}}) table[id].magnitude = static_cast<float>(id % 100);
    table.Put(3, Force{{1, 0}, 7.0f, false, 0, 0, true}); // over the record there
    table.Put(12, Force{{0, 1}, 2.0f, false, 0, 0, true});
    std::vector<ForceID> order;
    for (const auto& [id, force] : table) order.push_back(id);
    EXPECT_EQ(order, (std::vector<ForceID>{1, 3, 5, 9, 12, DragForceId}));
    EXPECT_EQ(table.at(3).magnitude, 7.0f);
    EXPECT_EQ(table.count(4), 0u);
    EXPECT_THROW(table.at(4), std::out_of_range);
    // Id 3 goes because of its magnitude of 7, and 9, 12 and drag because they are not below 9,
    // which leaves 1 and 5.
    table.KeepIf([](const std::pair<ForceID, Force>& record) { return record.second.magnitude != 7.0f && record.first < 9; });
    order.clear();
    for (const auto& [id, force] : table) order.push_back(id);
    EXPECT_EQ(order, (std::vector<ForceID>{1, 5}));

    // Ten waiting, then more taken than freed without the queue ever running empty, so that it
    // drops its taken front on the way.
    ForceIdQueue freed{100, 101, 102, 103, 104, 105, 106, 107, 108, 109};
    std::vector<ForceID> taken;
    for (ForceID id = 110; id < 200; ++id) {
        freed.push_back(id);
        // Two of every three rounds take an id, so 90 go in and 60 come out, and the queue grows
        // from 10 to 40. The loop below empties it, and all of 100 to 199 must have come out in
        // order.
        if (id % 3 != 0) {
            taken.push_back(freed.front());
            freed.pop_front();
        }
    }
    while (!freed.empty()) {
        taken.push_back(freed.front());
        freed.pop_front();
    }
    std::vector<ForceID> expected;
    for (ForceID id = 100; id < 200; ++id) expected.push_back(id);
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(freed.size(), 0u);
}

TEST_F(ForcesTest, ColliderMeasuresRelateTheBoxToTheEntityPosition) {
    AABBCollider2D collider;
    collider.min = {100, 50};
    collider.max = {140, 90};
    InitColliderMeasures(collider, {110, 60, 0});
    EXPECT_EQ(collider.size, (vec2{40, 40}));
    EXPECT_EQ(collider.center, (vec2{120, 70}));
    // The offset is the box centre minus the entity position: (120, 70) - (110, 60) = (10, 10).
    EXPECT_EQ(collider.offset, (vec2{10, 10}));
}

TEST_F(ForcesTest, StepModeTogglesOnMAndStepsOnN) {
    const Entity e = Free(1.0f, 0.0f, 0.0f, {60, 0});
    bool m = false, n = false;
    // Keys 77 and 78 are M and N. The source reads the two flags by reference, so changing a flag
    // takes effect in the next step.
    Physics().keyPressedSource = [&](int key) { return (key == 77 && m) || (key == 78 && n); };
    m = true;
    Step(2); // two fixed steps in the frame of the press: on (step skipped), off again (step runs)
    EXPECT_FALSE(Physics().stepMode);
    EXPECT_FLOAT_EQ(Body(e).pos.x, Open.x + 1.0f);
    // M is still held, so this single step toggles the mode on again and is itself skipped. The
    // body stays one unit from its start.
    Step(1);
    m = false;
    EXPECT_TRUE(Physics().stepMode);
    const float held = Body(e).pos.x;
    Step(3);
    EXPECT_EQ(Body(e).pos.x, held);
    n = true;
    // While N is held each step runs, even in step mode: two steps at 60 / 60 move the body by 2.
    Step(2);
    EXPECT_FLOAT_EQ(Body(e).pos.x, held + 2.0f);
}

TEST_F(ForcesTest, KinematicBodiesAreLeftAloneAndCollideWithNothing) {
    BodyDesc desc;
    desc.center = Open;
    desc.gravity = 1;
    desc.vel = {50, 0};
    desc.kinematic = true;
    const Entity k = Make(desc);
    // The floor shares the body's centre, so the missing events and contacts come from the
    // kinematic flag and not from distance.
    const Entity floor = Static(Open, {400, 40});
    // A position unlike the body's shows that the step does not copy a kinematic body's position
    // into its Transform.
    coordinator->GetComponent<Transform>(k).position = {1, 2, 3};
    Step(3);
    EXPECT_EQ(Body(k).pos, Open);
    EXPECT_EQ(Body(k).vel, (vec2{50, 0}));
    EXPECT_EQ(coordinator->GetComponent<Transform>(k).position, (vec3{1, 2, 3}));
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(Box(floor).contacts.empty());
}

TEST_F(ForcesTest, ABodyOutsideTheGridFreezesUntilTheGridFollowsTheCamera) {
    const vec2 far{5000, 540};
    BodyDesc desc;
    desc.center = far;
    desc.gravity = 1;
    desc.vel = {30, 0};
    const Entity e = Make(desc);
    // Moved away from the body on purpose, so that the copy made by the step can be seen.
    coordinator->GetComponent<Transform>(e).position = {0, 0, 0};
    Step(2);
    EXPECT_EQ(Body(e).pos, far);
    EXPECT_EQ(Body(e).vel, (vec2{30, 0}));
    EXPECT_EQ(coordinator->GetComponent<Transform>(e).position, (vec3{5000, 540, 0})); // copied all the same

    Physics().cameraSource = [&] { return far; };
    Step(); // entered with the old centre, then the grid moves
    EXPECT_EQ(Body(e).pos, far);
    EXPECT_EQ(Physics().grid.centerX, far.x);
    // Only this step enters the body with the grid around it, so gravity acts for the first time:
    // the change of centre takes effect one step late.
    Step();
    EXPECT_FLOAT_EQ(Body(e).vel.y, -15.0f);
}

} // namespace
