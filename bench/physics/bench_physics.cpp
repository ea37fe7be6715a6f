// Cost per step of 2000 boxes of 40 x 40 (the floor and 1999 falling ones: every entity id there is)
// falling onto a static floor, 600 steps at 1/60 s, against Box2D stepping the same layout (in metres:
// 40 units = 1 m) with 8 velocity and 3 position iterations and its default settings (continuous
// collision on). Each world runs its steps on this thread, timed in thread CPU time; the rounds
// alternate between the two, and each side keeps its best round (the least disturbed on a shared machine).
// The pile this engine builds does not stay together: after about a second boxes are thrown out of the
// grid, where they stand still and cost little. So the ratio is also taken over the leading steps in
// which every box is still in the grid, and the last line reports the larger of the two ratios.
#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"

using namespace vesk;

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

class OurWorld {
public:
    OurWorld()
        : coordinator(std::make_unique<Coordinator>()),
          physics(*coordinator->RegisterSystem<PhysicsSystem>(coordinator->SignatureOf<AABBCollider2D, Rigidbody2D>(),
                                                               *coordinator, layers)) {
        physics.keyPressedSource = [](int) { return false; };
        Add({(FloorLeft + FloorRight) / 2, FloorTop - 20}, {FloorRight - FloorLeft, 40}, true);
        for (int i = 0; i < BoxCount; ++i) Add(BoxCenter(i), {BoxSize, BoxSize}, false);
    }
    void Step() { physics.Update(Dt); }
    int BoxesBetween(float low, float high) {
        int n = 0;
        for (Entity e = 1; e <= BoxCount; ++e) {
            const float y = coordinator->GetComponent<Rigidbody2D>(e).pos.y;
            n += low < y && y < high;
        }
        return n;
    }
    // Boxes not wholly inside the grid's extent; while there are none, the next step simulates them all.
    int BoxesOutsideGrid() {
        const BroadPhaseGrid& g = physics.grid;
        const float left = g.centerX - g.width / 2, bottom = g.centerY - g.height / 2;
        int n = 0;
        for (Entity e = 1; e <= BoxCount; ++e) {
            const AABBCollider2D& box = coordinator->GetComponent<AABBCollider2D>(e);
            n += box.min.x < left || box.max.x > left + g.width || box.min.y < bottom || box.max.y > bottom + g.height;
        }
        return n;
    }
    bool AllInGrid() { return BoxesOutsideGrid() == 0; }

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

    LayerTable layers; // every layer pair collides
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
    bool AllInGrid() { return true; }
    int BoxesBetween(float low, float high) {
        int n = 0;
        for (b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext()) {
            const float y = b->GetPosition().y * UnitsPerMetre;
            n += b->GetType() == b2_dynamicBody && low < y && y < high;
        }
        return n;
    }

private:
    b2World world;
};

// Thread CPU time of every step; the check between steps is not timed.
struct Timing {
    std::vector<double> step;
    int leadingStepsAllInGrid = 0; // steps that began with every box in the grid, before the first that did not

    double Seconds(int count) const { return std::accumulate(step.begin(), step.begin() + count, 0.0); }
};

template <typename World> Timing Run(World& world) {
    Timing t;
    t.step.reserve(Steps);
    bool allInGrid = true;
    for (int s = 0; s < Steps; ++s) {
        allInGrid = allInGrid && world.AllInGrid();
        if (allInGrid) t.leadingStepsAllInGrid = s + 1;
        const double start = ThreadSeconds();
        world.Step();
        t.step.push_back(ThreadSeconds() - start);
    }
    return t;
}
} // namespace

int main() {
    double oursAll = 1e30, box2dAll = 1e30, oursEarly = 1e30, box2dEarly = 1e30;
    int earlySteps = Steps;
    for (int round = 1; round <= Rounds; ++round) {
        OurWorld ourWorld;
        const Timing a = Run(ourWorld);
        Box2DWorld box2dWorld;
        const Timing b = Run(box2dWorld);
        // The same layout every round, so the span is the same; the smallest keeps the comparison fair.
        earlySteps = std::min(earlySteps, std::max(a.leadingStepsAllInGrid, 1));
        oursAll = std::min(oursAll, a.Seconds(Steps));
        box2dAll = std::min(box2dAll, b.Seconds(Steps));
        std::printf("round %d: ours %.3f ms/step, Box2D %.3f ms/step | boxes in the lowest 200 units above the floor: "
                    "ours %d, Box2D %d; "
                    "ours below the floor %d, outside the grid at the end %d; every box in the grid for the first %d "
                    "steps\n",
                    round, a.Seconds(Steps) * 1e3 / Steps, b.Seconds(Steps) * 1e3 / Steps,
                    ourWorld.BoxesBetween(FloorTop, FloorTop + 200),
                    box2dWorld.BoxesBetween(FloorTop, FloorTop + 200),
                    ourWorld.BoxesBetween(-1e30f, FloorTop), ourWorld.BoxesOutsideGrid(), a.leadingStepsAllInGrid);
        oursEarly = std::min(oursEarly, a.Seconds(earlySteps));
        box2dEarly = std::min(box2dEarly, b.Seconds(earlySteps));
    }
    const double earlyRatio = oursEarly / box2dEarly;
    const double wholeRatio = oursAll / box2dAll;
    std::printf("first %d steps (every box simulated): ours %.4f ms/step, Box2D %.4f ms/step, ratio %.4f\n",
                earlySteps, oursEarly * 1e3 / earlySteps, box2dEarly * 1e3 / earlySteps, earlyRatio);
    std::printf("all %d steps: ours %.4f ms/step, Box2D %.4f ms/step, ratio %.4f\n", Steps, oursAll * 1e3 / Steps,
                box2dAll * 1e3 / Steps, wholeRatio);
    std::printf("ratio: %.4f\n", std::max(earlyRatio, wholeRatio));
    return 0;
}
