// Cost per step of 2000 bodies that stand, for both contact solvers, against Box2D 2.4.1 (Debian's
// libbox2d-dev) stepping the same layout.
//
// Layouts (every entity id there is; boxes of 20 x 20 units, static shelves 10 units thick, all inside
// the 2500 x 2500 grid around its default centre):
//   shelves: 20 shelves, each with one row of 99 boxes dropped from 10 units above it, 5 units apart;
//   stacks:  10 shelves carrying 199 stacks of ten boxes, placed 1 unit apart (the stable solver and
//            Box2D only).
// Each world runs its steps on this thread, timed in thread CPU time; the rounds alternate between the
// worlds and each keeps its best round (the least disturbed on a shared machine). Box2D runs with its
// default iterations (8 velocity, 3 position), fixed rotation (these are axis-aligned boxes) and
// sleeping off, since neither of our solvers lets bodies sleep: every side simulates every body in
// every step. 40 units are one metre for Box2D.
//
// Every world must keep its layout: at the end no body may have left the grid, fallen below the shelf
// it started on, moved in the last second by more than 1 % of its size, or lie more than 1 % of its
// size inside another body. Otherwise the run says why and exits with 1, without a ratio.
//
// Printed last: "ratio: X" for the documented solver (shelves), then for the stable one (the larger
// of its two layouts), each our time per step over Box2D's.
//
// Under valgrind (callgrind), the rounds shrink to one and one step of each world, after the layout
// has settled, is counted: the step is bracketed by CALLGRIND_ZERO_STATS and CALLGRIND_DUMP_STATS_AT
// with the world's name, so callgrind writes one dump per world holding that step's instructions
// (bench/physics/count-step-instructions.sh runs it and prints the counts).
#include <box2d/box2d.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"

using namespace vesk;

namespace {
constexpr float BoxSize = 20.0f;
constexpr float ShelfThickness = 10.0f;
constexpr float ShelfLeft = -260.0f;
constexpr float ShelfRight = 2180.0f;
constexpr float GridBottom = 540.0f - 1250.0f; // the grid around its default centre (960, 540)
constexpr float GridLeft = 960.0f - 1250.0f;
constexpr float GridSize = 2500.0f;
constexpr double Dt = 1.0 / 60.0;
constexpr float UnitsPerMetre = 40.0f;
constexpr int RestSteps = 60; // the last second, in which nothing may move

// Boxes and shelves of a layout: centres and sizes, shelves first; each box names its shelf.
struct Layout {
    const char* name;
    struct Piece {
        vec2 center;
        vec2 size;
        bool isStatic;
        int shelf; // index of the piece a box stands on (for shelves, their own index)
    };
    std::vector<Piece> pieces;
    int steps;
};

Layout Shelves() {
    Layout layout{"shelves", {}, 300};
    constexpr int ShelfCount = 20, PerShelf = 99;
    constexpr float LevelHeight = GridSize / ShelfCount;
    for (int s = 0; s < ShelfCount; ++s) {
        const float bottom = GridBottom + 5.0f + LevelHeight * s;
        layout.pieces.push_back({{(ShelfLeft + ShelfRight) / 2, bottom + ShelfThickness / 2},
                                 {ShelfRight - ShelfLeft, ShelfThickness}, true, s});
    }
    for (int s = 0; s < ShelfCount; ++s) {
        const float top = layout.pieces[static_cast<std::size_t>(s)].center.y + ShelfThickness / 2;
        for (int i = 0; i < PerShelf; ++i)
            layout.pieces.push_back({{ShelfLeft + 20.0f + (BoxSize + 4.5f) * i, top + 10.0f + BoxSize / 2},
                                     {BoxSize, BoxSize}, false, s});
    }
    return layout;
}

Layout Stacks() {
    Layout layout{"stacks", {}, 600};
    constexpr int ShelfCount = 10, Stacks = 199, Height = 10;
    constexpr float LevelHeight = GridSize / ShelfCount;
    for (int s = 0; s < ShelfCount; ++s) {
        const float bottom = GridBottom + 5.0f + LevelHeight * s;
        layout.pieces.push_back({{(ShelfLeft + ShelfRight) / 2, bottom + ShelfThickness / 2},
                                 {ShelfRight - ShelfLeft, ShelfThickness}, true, s});
    }
    for (int k = 0; k < Stacks; ++k) {
        const int s = k % ShelfCount;
        const float top = layout.pieces[static_cast<std::size_t>(s)].center.y + ShelfThickness / 2;
        const float x = ShelfLeft + 40.0f + 120.0f * static_cast<float>(k / ShelfCount);
        for (int h = 0; h < Height; ++h)
            layout.pieces.push_back({{x, top + 1.0f + BoxSize / 2 + (BoxSize + 1.0f) * h}, {BoxSize, BoxSize}, false, s});
    }
    return layout;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Where every piece is, for the checks.
struct Placement {
    std::vector<vec2> centers;
};

class OurWorld {
public:
    OurWorld(const Layout& layout, PhysicsSolver solver)
        : coordinator(std::make_unique<Coordinator>()),
          physics(*coordinator->RegisterSystem<PhysicsSystem>(coordinator->SignatureOf<AABBCollider2D, Rigidbody2D>(),
                                                               *coordinator, layers)) {
        physics.keyPressedSource = [](int) { return false; };
        physics.SetSolver(solver);
        for (const Layout::Piece& piece : layout.pieces) Add(piece.center, piece.size, piece.isStatic);
    }
    void Step() { physics.Update(Dt); }
    Placement Where() {
        Placement p;
        for (Entity e = 0; e < coordinator->GetLivingEntityCount(); ++e)
            p.centers.push_back(coordinator->GetComponent<AABBCollider2D>(e).center);
        return p;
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

    LayerTable layers; // every layer pair collides
    std::unique_ptr<Coordinator> coordinator;
    PhysicsSystem& physics;
};

class Box2DWorld {
public:
    explicit Box2DWorld(const Layout& layout) : world(b2Vec2(0.0f, -900.0f / UnitsPerMetre)) {
        world.SetAllowSleeping(false);
        for (const Layout::Piece& piece : layout.pieces) {
            b2BodyDef def;
            def.type = piece.isStatic ? b2_staticBody : b2_dynamicBody;
            def.fixedRotation = true;
            def.position.Set(piece.center.x / UnitsPerMetre, piece.center.y / UnitsPerMetre);
            b2PolygonShape shape;
            shape.SetAsBox(piece.size.x / 2 / UnitsPerMetre, piece.size.y / 2 / UnitsPerMetre);
            b2Body* body = world.CreateBody(&def);
            body->CreateFixture(&shape, piece.isStatic ? 0.0f : 1.0f);
            bodies.push_back(body);
        }
    }
    void Step() { world.Step(static_cast<float>(Dt), 8, 3); }
    Placement Where() {
        Placement p;
        for (const b2Body* body : bodies)
            p.centers.push_back({body->GetPosition().x * UnitsPerMetre, body->GetPosition().y * UnitsPerMetre});
        return p;
    }

private:
    b2World world;
    std::vector<b2Body*> bodies; // in the layout's order
};

// Why a world did not keep its layout; empty when it did.
std::string LayoutProblem(const Layout& layout, const Placement& end, const Placement& secondBeforeEnd) {
    const auto& pieces = layout.pieces;
    int lost = 0, fell = 0, moving = 0, inside = 0;
    float largestMove = 0, deepest = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const vec2 c = end.centers[i];
        const vec2 half = pieces[i].size / 2.0f;
        if (!(c.x - half.x >= GridLeft && c.x + half.x <= GridLeft + GridSize && c.y - half.y >= GridBottom &&
              c.y + half.y <= GridBottom + GridSize)) {
            ++lost;
            continue;
        }
        if (pieces[i].isStatic) continue;
        const Layout::Piece& shelf = pieces[static_cast<std::size_t>(pieces[i].shelf)];
        if (c.y < shelf.center.y + shelf.size.y / 2) ++fell;
        const vec2 moved = c - secondBeforeEnd.centers[i];
        const float move = std::max(std::fabs(moved.x), std::fabs(moved.y));
        largestMove = std::max(largestMove, move);
        if (move > 0.01f * BoxSize) ++moving;
    }
    // Sorted by left edge, so each box is compared only with those that can reach it along x.
    std::vector<std::size_t> order(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto left = [&](std::size_t i) { return end.centers[i].x - pieces[i].size.x / 2; };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return left(a) < left(b); });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t a = order[k];
        const float rightA = end.centers[a].x + pieces[a].size.x / 2;
        for (std::size_t m = k + 1; m < order.size() && left(order[m]) < rightA; ++m) {
            const std::size_t b = order[m];
            if (pieces[a].isStatic && pieces[b].isStatic) continue;
            const vec2 d = end.centers[a] - end.centers[b];
            const float overlapX = (pieces[a].size.x + pieces[b].size.x) / 2 - std::fabs(d.x);
            const float overlapY = (pieces[a].size.y + pieces[b].size.y) / 2 - std::fabs(d.y);
            deepest = std::max(deepest, std::min(overlapX, overlapY));
            if (std::min(overlapX, overlapY) > 0.01f * BoxSize) ++inside;
        }
    }
    std::string problem;
    const auto note = [&](int count, const char* what) {
        if (count == 0) return;
        problem += (problem.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    const std::string largest = " (largest " + std::to_string(largestMove) + " units)";
    const std::string deepestText = " (deepest " + std::to_string(deepest) + " units)";
    note(lost, "left the grid");
    note(fell, "fell below their shelf");
    note(moving, ("still moved by more than 1 % of their size in the last second" + largest).c_str());
    note(inside, ("pairs lie more than 1 % of a box inside each other" + deepestText).c_str());
    return problem;
}

// One world's run: the time of every step, the layout checked at the end.
struct Run {
    double seconds = 0;
    std::string problem;
};

template <typename World> Run RunWorld(World& world, const Layout& layout, const char* countedAs) {
    Run run;
    Placement beforeEnd;
    for (int s = 0; s < layout.steps; ++s) {
        if (s == layout.steps - RestSteps) beforeEnd = world.Where();
        const bool counted = RUNNING_ON_VALGRIND && s == layout.steps - 1;
        if (counted) {
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
        }
        const double start = ThreadSeconds();
        world.Step();
        run.seconds += ThreadSeconds() - start;
        if (counted) {
            CALLGRIND_DUMP_STATS_AT(countedAs);
            CALLGRIND_STOP_INSTRUMENTATION;
        }
    }
    run.problem = LayoutProblem(layout, world.Where(), beforeEnd);
    return run;
}

struct Best {
    const char* name;
    double seconds = 1e30;
    int steps = 1;
    std::string problem{};
    void Take(const Run& run, int stepCount) {
        seconds = std::min(seconds, run.seconds);
        steps = stepCount;
        if (problem.empty()) problem = run.problem;
    }
    double PerStep() const { return seconds / steps; }
};
} // namespace

int main(int argc, char** argv) {
    // With one argument (documented-shelves, stable-shelves, box2d-shelves, stable-stacks or box2d-stacks)
    // only that world runs, once, for a profiler; no ratio is printed then.
    const std::string only = argc > 1 ? argv[1] : "";
    const Layout shelves = Shelves(), stacks = Stacks();
    for (const Layout* layout : {&shelves, &stacks})
        if (layout->pieces.size() != MaxEntities) {
            std::printf("layout %s has %zu bodies, not %u\n", layout->name, layout->pieces.size(), MaxEntities);
            return 1;
        }
    Best documented{"documented solver, shelves"}, stableShelves{"stable solver, shelves"},
        box2dShelves{"Box2D, shelves"}, stableStacks{"stable solver, stacks"}, box2dStacks{"Box2D, stacks"};
    const int rounds = RUNNING_ON_VALGRIND || !only.empty() ? 1 : 3;
    const auto runs = [&](const char* name) { return only.empty() || only == name; };
    for (int round = 1; round <= rounds; ++round) {
        if (runs("documented-shelves")) {
            OurWorld world(shelves, PhysicsSolver::Documented);
            documented.Take(RunWorld(world, shelves, "documented shelves step"), shelves.steps);
        }
        if (runs("stable-shelves")) {
            OurWorld world(shelves, PhysicsSolver::Stable);
            stableShelves.Take(RunWorld(world, shelves, "stable shelves step"), shelves.steps);
        }
        if (runs("box2d-shelves")) {
            Box2DWorld world(shelves);
            box2dShelves.Take(RunWorld(world, shelves, "box2d shelves step"), shelves.steps);
        }
        if (runs("stable-stacks")) {
            OurWorld world(stacks, PhysicsSolver::Stable);
            stableStacks.Take(RunWorld(world, stacks, "stable stacks step"), stacks.steps);
        }
        if (runs("box2d-stacks")) {
            Box2DWorld world(stacks);
            box2dStacks.Take(RunWorld(world, stacks, "box2d stacks step"), stacks.steps);
        }
    }
    if (!only.empty()) {
        for (const Best* b : {&documented, &stableShelves, &box2dShelves, &stableStacks, &box2dStacks})
            if (b->seconds < 1e29)
                std::printf("%s: %.4f ms/step %s\n", b->name, b->PerStep() * 1e3, b->problem.c_str());
        return 0;
    }
    bool intact = true;
    for (const Best* b : {&documented, &stableShelves, &box2dShelves, &stableStacks, &box2dStacks}) {
        std::printf("%-28s %.4f ms/step%s%s\n", b->name, b->PerStep() * 1e3, b->problem.empty() ? "" : "  FAILED: ",
                    b->problem.c_str());
        intact = intact && b->problem.empty();
    }
    if (!intact) {
        std::printf("a layout fell apart: no ratio\n");
        return 1;
    }
    const double documentedRatio = documented.PerStep() / box2dShelves.PerStep();
    const double stableShelvesRatio = stableShelves.PerStep() / box2dShelves.PerStep();
    const double stableStacksRatio = stableStacks.PerStep() / box2dStacks.PerStep();
    std::printf("stable solver over Box2D: shelves %.4f, stacks %.4f\n", stableShelvesRatio, stableStacksRatio);
    std::printf("documented solver\nratio: %.4f\n", documentedRatio);
    std::printf("stable solver\nratio: %.4f\n", std::max(stableShelvesRatio, stableStacksRatio));
    return 0;
}
