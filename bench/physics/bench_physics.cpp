// Cost per step of 2000 boxes of 40 x 40 (the floor and 1999 falling ones: every entity id there is)
// falling onto a static floor, 600 steps at 1/60 s, against
// Box2D stepping the same layout (in metres: 40 units = 1 m) with 8 velocity and 3 position iterations.
// Box2D keeps its default settings (continuous collision on). Both run on this thread; the time is the thread's CPU time, the best of a few rounds each.
#include <box2d/box2d.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "ecs/Coordinator.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"

namespace {
constexpr int BoxCount = static_cast<int>(MaxEntities) - 1; // the floor takes one entity
constexpr int Columns = 50;
constexpr float BoxSize = 40.0f;
constexpr float Spacing = 48.0f;
constexpr float FirstX = -230.0f;
constexpr float FirstY = -600.0f;
constexpr float FloorTop = -640.0f;
constexpr float FloorLeft = -260.0f;
constexpr float FloorRight = 2180.0f;
constexpr int Steps = 600;
constexpr int Rounds = 3;
constexpr double Dt = 1.0 / 60.0;
constexpr float UnitsPerMetre = 40.0f;

vec2 BoxCenter(int i) { return {FirstX + Spacing * (i % Columns), FirstY + Spacing * (i / Columns)}; }

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Entity AddBody(Coordinator& c, vec2 center, vec2 size, bool isStatic) {
    const Entity e = c.CreateEntity();
    c.GetComponent<Transform>(e).position = {center.x, center.y, 0};
    AABBCollider2D collider;
    collider.min = center - size / 2.0f;
    collider.max = center + size / 2.0f;
    c.AddComponent(e, collider);
    InitColliderMeasures(c.GetComponent<AABBCollider2D>(e), {center.x, center.y, 0});
    Rigidbody2D body;
    body.pos = body.prevPos = center;
    body.mass = 1.0f;
    body.gravity = 1.0f;
    body.isStatic = isStatic;
    c.AddComponent(e, body);
    AddBaseForces(c.GetComponent<Rigidbody2D>(e));
    return e;
}

// Seconds for all steps, and the number of boxes resting low (a sanity check that both simulated).
struct Run {
    double seconds;
    int landed;
};

Run RunOurs() {
    auto coordinator = std::make_unique<Coordinator>();
    PhysicsSystem& physics = *coordinator->physicsSystem;
    physics.coordinator = coordinator.get();
    physics.keyPressedSource = [](int) { return false; };
    AddBody(*coordinator, {(FloorLeft + FloorRight) / 2, FloorTop - 20}, {FloorRight - FloorLeft, 40}, true);
    for (int i = 0; i < BoxCount; ++i) AddBody(*coordinator, BoxCenter(i), {BoxSize, BoxSize}, false);
    const double start = ThreadSeconds();
    for (int s = 0; s < Steps; ++s) physics.Update(Dt);
    const double seconds = ThreadSeconds() - start;
    int landed = 0;
    for (Entity e = 1; e <= BoxCount; ++e) landed += coordinator->GetComponent<Rigidbody2D>(e).pos.y < FirstY + 200;
    return {seconds, landed};
}

Run RunBox2D(bool continuous) {
    b2World world(b2Vec2(0.0f, -900.0f / UnitsPerMetre));
    world.SetContinuousPhysics(continuous);
    b2BodyDef floorDef;
    floorDef.position.Set((FloorLeft + FloorRight) / 2 / UnitsPerMetre, (FloorTop - 20) / UnitsPerMetre);
    b2Body* floor = world.CreateBody(&floorDef);
    b2PolygonShape floorShape;
    floorShape.SetAsBox((FloorRight - FloorLeft) / 2 / UnitsPerMetre, 20 / UnitsPerMetre);
    floor->CreateFixture(&floorShape, 0.0f);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(BoxSize / 2 / UnitsPerMetre, BoxSize / 2 / UnitsPerMetre);
    for (int i = 0; i < BoxCount; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        const vec2 c = BoxCenter(i);
        def.position.Set(c.x / UnitsPerMetre, c.y / UnitsPerMetre);
        world.CreateBody(&def)->CreateFixture(&boxShape, 1.0f);
    }
    const double start = ThreadSeconds();
    for (int s = 0; s < Steps; ++s) world.Step(static_cast<float>(Dt), 8, 3);
    const double seconds = ThreadSeconds() - start;
    int landed = 0;
    for (b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext())
        landed += b->GetType() == b2_dynamicBody && b->GetPosition().y * UnitsPerMetre < FirstY + 200;
    return {seconds, landed};
}
} // namespace

int main() {
    double ours = 1e30, box2d = 1e30;
    for (int round = 0; round < Rounds; ++round) {
        const Run a = RunOurs();
        const Run b = RunBox2D(true);
        ours = std::min(ours, a.seconds);
        box2d = std::min(box2d, b.seconds);
        std::printf("round %d: ours %.3f ms/step (%d boxes low), Box2D %.3f ms/step (%d boxes low)\n", round + 1,
                    a.seconds * 1e3 / Steps, a.landed, b.seconds * 1e3 / Steps, b.landed);
    }
    // For reference only: Box2D without its time-of-impact pass (the ratio uses its defaults).
    const Run discrete = RunBox2D(false);
    std::printf("Box2D without continuous collision: %.3f ms/step\n", discrete.seconds * 1e3 / Steps);
    std::printf("per step: ours %.4f ms, Box2D %.4f ms\n", ours * 1e3 / Steps, box2d * 1e3 / Steps);
    std::printf("ratio: %.4f\n", ours / box2d);
    return 0;
}
