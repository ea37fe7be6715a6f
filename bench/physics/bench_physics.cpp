// Cost per step of 2000 boxes of 40 x 40 (the floor and 1999 falling ones: every entity id there is)
// falling onto a static floor, 600 steps at 1/60 s, against Box2D stepping the same layout (in metres:
// 40 units = 1 m) with 8 velocity and 3 position iterations and its default settings (continuous
// collision on). Each world runs its steps on this thread, timed in thread CPU time; the rounds
// alternate between the two, and each side keeps its best round (the least disturbed on a shared machine).
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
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
// The pile this engine's collision response builds is not stable: after about a second boxes are
// thrown out of the grid, where they stand still. The early steps, with every box simulated, are
// reported on their own as well.
constexpr int EarlySteps = 60;
constexpr int Rounds = 3;
constexpr double Dt = 1.0 / 60.0;
constexpr float UnitsPerMetre = 40.0f;

vec2 BoxCenter(int i) { return {FirstX + Spacing * (i % Columns), FirstY + Spacing * (i / Columns)}; }

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class OurWorld {
public:
    OurWorld() : coordinator(std::make_unique<Coordinator>()), physics(*coordinator->physicsSystem) {
        physics.coordinator = coordinator.get();
        physics.keyPressedSource = [](int) { return false; };
        Add({(FloorLeft + FloorRight) / 2, FloorTop - 20}, {FloorRight - FloorLeft, 40}, true);
        for (int i = 0; i < BoxCount; ++i) Add(BoxCenter(i), {BoxSize, BoxSize}, false);
    }
    void Step() { physics.Update(Dt); }
    int BoxesBelow(float y) {
        int n = 0;
        for (Entity e = 1; e <= BoxCount; ++e) n += coordinator->GetComponent<Rigidbody2D>(e).pos.y < y;
        return n;
    }
    int BoxesOutsideGrid() {
        const BroadPhaseGrid& g = physics.grid;
        int n = 0;
        for (Entity e = 1; e <= BoxCount; ++e) {
            const vec2 p = coordinator->GetComponent<Rigidbody2D>(e).pos;
            n += std::fabs(p.x - g.centerX) > g.width / 2 || std::fabs(p.y - g.centerY) > g.height / 2;
        }
        return n;
    }

private:
    void Add(vec2 center, vec2 size, bool isStatic) {
        Coordinator& c = *coordinator;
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
    }

    std::unique_ptr<Coordinator> coordinator;
    PhysicsSystem& physics;
};

class Box2DWorld {
public:
    Box2DWorld() : world(b2Vec2(0.0f, -900.0f / UnitsPerMetre)) {
        b2BodyDef floorDef;
        floorDef.position.Set((FloorLeft + FloorRight) / 2 / UnitsPerMetre, (FloorTop - 20) / UnitsPerMetre);
        b2PolygonShape floorShape;
        floorShape.SetAsBox((FloorRight - FloorLeft) / 2 / UnitsPerMetre, 20 / UnitsPerMetre);
        world.CreateBody(&floorDef)->CreateFixture(&floorShape, 0.0f);
        b2PolygonShape boxShape;
        boxShape.SetAsBox(BoxSize / 2 / UnitsPerMetre, BoxSize / 2 / UnitsPerMetre);
        for (int i = 0; i < BoxCount; ++i) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            const vec2 c = BoxCenter(i);
            def.position.Set(c.x / UnitsPerMetre, c.y / UnitsPerMetre);
            world.CreateBody(&def)->CreateFixture(&boxShape, 1.0f);
        }
    }
    void Step() { world.Step(static_cast<float>(Dt), 8, 3); }
    int BoxesBelow(float y) {
        int n = 0;
        for (b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext())
            n += b->GetType() == b2_dynamicBody && b->GetPosition().y * UnitsPerMetre < y;
        return n;
    }

private:
    b2World world;
};

struct Timing {
    double seconds = 0;
    double earlySeconds = 0;
};

template <typename World> Timing Run(World& world) {
    Timing t;
    const double start = ThreadSeconds();
    for (int s = 0; s < Steps; ++s) {
        if (s == EarlySteps) t.earlySeconds = ThreadSeconds() - start;
        world.Step();
    }
    t.seconds = ThreadSeconds() - start;
    return t;
}
} // namespace

int main() {
    Timing ours{1e30, 1e30}, box2d{1e30, 1e30};
    for (int round = 1; round <= Rounds; ++round) {
        OurWorld ourWorld;
        const Timing a = Run(ourWorld);
        Box2DWorld box2dWorld;
        const Timing b = Run(box2dWorld);
        ours = {std::min(ours.seconds, a.seconds), std::min(ours.earlySeconds, a.earlySeconds)};
        box2d = {std::min(box2d.seconds, b.seconds), std::min(box2d.earlySeconds, b.earlySeconds)};
        std::printf("round %d: ours %.3f ms/step, Box2D %.3f ms/step | boxes resting low: ours %d, Box2D %d; "
                    "ours outside the grid at the end: %d\n",
                    round, a.seconds * 1e3 / Steps, b.seconds * 1e3 / Steps, ourWorld.BoxesBelow(FirstY + 200),
                    box2dWorld.BoxesBelow(FirstY + 200), ourWorld.BoxesOutsideGrid());
    }
    std::printf("first %d steps (every box in the grid): ours %.4f ms/step, Box2D %.4f ms/step, ratio %.4f\n",
                EarlySteps, ours.earlySeconds * 1e3 / EarlySteps, box2d.earlySeconds * 1e3 / EarlySteps,
                ours.earlySeconds / box2d.earlySeconds);
    std::printf("per step: ours %.4f ms, Box2D %.4f ms\n", ours.seconds * 1e3 / Steps, box2d.seconds * 1e3 / Steps);
    std::printf("ratio: %.4f\n", ours.seconds / box2d.seconds);
    return 0;
}
