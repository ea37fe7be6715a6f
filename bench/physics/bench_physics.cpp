// Cost per step of 2000 bodies that stand, for both contact solvers, against Box2D 2.4.1 (Debian's
// libbox2d-dev) stepping the same layout, and against the bare loop (BareLoop.h): the same bodies,
// grid and swept test with a minimal response, written straight.
//
// Layouts (every entity id there is; boxes of 20 x 20 units, static shelves 10 units thick, all inside
// the 2500 x 2500 grid around its default centre):
//   shelves: 20 shelves, each with one row of 99 boxes dropped from 10 units above it, 5 units apart;
//   stacks:  10 shelves carrying 199 stacks of ten boxes, placed 1 unit apart (the stable solver and
//            Box2D only);
//   shelves of 100 and 500 bodies: the same shelves with 4 and 24 boxes each, spread along them (the
//            documented solver only), for how its cost grows with the number of bodies;
//   shelves of 8000, 32000 and 64000 bodies (both solvers): the shelves layout with k = sqrt(N / 2000)
//            times as many shelves and boxes per shelf, every length divided by k, so the layout is
//            the same picture at every size and the grid cells grow k^2 times as crowded. Their
//            instructions give the exponent of the step's cost from 2000 to 64000 bodies. They need
//            an entity storage that holds them; with a smaller one they are not measured. Gravity is
//            divided by k too, and so are the stable solver's tolerances (lengths and speeds): the
//            same scene at a smaller scale, whose boxes rest as deep in their shelves, relative to
//            their size, as the large ones do.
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
// Instructions: the benchmark runs itself once more under callgrind (when valgrind is installed),
// where the rounds shrink to one and one step of each world, after the layout has settled, is
// counted: the step is bracketed by CALLGRIND_ZERO_STATS and CALLGRIND_DUMP_STATS_AT with the world's
// name, so callgrind writes one dump per world holding that step's instructions.
//
// With VESK_BENCH_DIGEST set, each world also prints a digest of where its boxes ended, bit for bit:
// two builds that print the same digests stepped every world to exactly the same place.
//
// Printed for scripts: "instructions per step, stable stacks: N", "instructions per step, SOLVER, N
// bodies: N", "exponent 2000-64000, documented: X" and "exponent 2000-64000, stable: X" (no figure for
// a world that did not keep its layout or was not measured).
//
// Printed last: the instruction ratio of the documented solver over the bare loop, then "ratio: X" for
// the documented solver (shelves), then for the stable one (the larger of its two layouts), each our
// time per step over Box2D's.
#include <box2d/box2d.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics/BareLoop.h"
#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "scene/EngineRecords.h"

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
    float gravity = 1.0f; // every box's gravity scale
    float scale = 1.0f;   // lengths are divided by this (the stable solver's tolerances too)
};

// With bodies = 2000 the boxes stand 4.5 units apart; with fewer they are spread over the same length.
Layout Shelves(int bodies = 2000) {
    Layout layout{"shelves", {}, 300};
    constexpr int ShelfCount = 20;
    const int PerShelf = (bodies - ShelfCount) / ShelfCount;
    const float spacing = (BoxSize + 4.5f) * 99.0f / static_cast<float>(PerShelf);
    constexpr float LevelHeight = GridSize / ShelfCount;
    for (int s = 0; s < ShelfCount; ++s) {
        const float bottom = GridBottom + 5.0f + LevelHeight * s;
        layout.pieces.push_back({{(ShelfLeft + ShelfRight) / 2, bottom + ShelfThickness / 2},
                                 {ShelfRight - ShelfLeft, ShelfThickness}, true, s});
    }
    for (int s = 0; s < ShelfCount; ++s) {
        const float top = layout.pieces[static_cast<std::size_t>(s)].center.y + ShelfThickness / 2;
        for (int i = 0; i < PerShelf; ++i)
            layout.pieces.push_back({{ShelfLeft + 20.0f + spacing * static_cast<float>(i), top + 10.0f + BoxSize / 2},
                                     {BoxSize, BoxSize}, false, s});
    }
    return layout;
}

// The shelves layout shrunk by k = sqrt(bodies / 2000) and repeated k times along both axes: exactly
// `bodies` pieces (the first shelves take one box more when the boxes do not share out evenly).
Layout ScaledShelves(int bodies) {
    const float k = std::sqrt(static_cast<float>(bodies) / 2000.0f);
    // Gravity shrinks with the lengths, so that the boxes settle as the large ones do, in the same time.
    Layout layout{"scaled shelves", {}, 150, 1.0f / k, k};
    const int shelfCount = static_cast<int>(std::lround(20.0f * k));
    const int boxes = bodies - shelfCount;
    const float box = BoxSize / k, thickness = ShelfThickness / k;
    const int mostPerShelf = (boxes + shelfCount - 1) / shelfCount;
    const float spacing = std::min((BoxSize + 4.5f) / k, (ShelfRight - ShelfLeft - 40.0f / k) / static_cast<float>(mostPerShelf));
    const float levelHeight = GridSize / static_cast<float>(shelfCount);
    for (int s = 0; s < shelfCount; ++s) {
        const float bottom = GridBottom + 5.0f / k + levelHeight * static_cast<float>(s);
        layout.pieces.push_back({{(ShelfLeft + ShelfRight) / 2, bottom + thickness / 2},
                                 {ShelfRight - ShelfLeft, thickness}, true, s});
    }
    for (int s = 0; s < shelfCount; ++s) {
        const float top = layout.pieces[static_cast<std::size_t>(s)].center.y + thickness / 2;
        const int perShelf = boxes / shelfCount + (s < boxes % shelfCount ? 1 : 0);
        for (int i = 0; i < perShelf; ++i)
            layout.pieces.push_back({{ShelfLeft + 20.0f / k + spacing * static_cast<float>(i), top + 10.0f / k + box / 2},
                                     {box, box}, false, s});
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

// Whether an entity storage can hold `count` entities, raising its limit where it has one to raise.
template <typename Storage> bool MakeRoomFor(Storage& coordinator, std::size_t count) {
    if constexpr (requires { coordinator.SetEntityLimit(Entity{}); }) {
        coordinator.SetEntityLimit(static_cast<Entity>(std::max<std::size_t>(count, MaxEntities)));
        return count <= coordinator.EntityLimit();
    } else {
        return count <= MaxEntities;
    }
}

// The entities the engine's storage can hold (the most a layout may have).
std::size_t EntityCapacity() {
    Coordinator probe;
    std::size_t fits = MaxEntities;
    for (const std::size_t count : {8000u, 32000u, 64000u})
        if (MakeRoomFor(probe, count)) fits = count;
    return fits;
}

std::unique_ptr<Coordinator> MakeCoordinator(std::size_t entities) {
    auto coordinator = std::make_unique<Coordinator>();
    MakeRoomFor(*coordinator, entities);
    RegisterEngineRecords(*coordinator);
    return coordinator;
}

class OurWorld {
public:
    OurWorld(const Layout& layout, PhysicsSolver solver)
        : coordinator(MakeCoordinator(layout.pieces.size())),
          physics(*coordinator->RegisterSystem<PhysicsSystem>(coordinator->SignatureOf<AABBCollider2D, Rigidbody2D>(),
                                                               *coordinator, layers)) {
        physics.keyPressedSource = [](int) { return false; };
        physics.SetSolver(solver);
        ContactSolverSettings& tolerances = physics.StableSettings();
        for (float* lengthOrSpeed : {&tolerances.settledSpeedChange, &tolerances.slop, &tolerances.correctionTolerance,
                                     &tolerances.maxCorrection, &tolerances.restitutionThreshold})
            *lengthOrSpeed /= layout.scale;
        for (const Layout::Piece& piece : layout.pieces) Add(piece.center, piece.size, piece.isStatic, layout.gravity);
    }
    void Step() { physics.Update(Dt); }
    Placement Where() {
        Placement p;
        for (Entity e = 0; e < coordinator->GetLivingEntityCount(); ++e)
            p.centers.push_back(coordinator->GetComponent<AABBCollider2D>(e).center);
        return p;
    }

private:
    void Add(vec2 center, vec2 size, bool isStatic, float gravity) {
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
        body.gravity = gravity;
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

class BareWorld {
public:
    explicit BareWorld(const Layout& layout) : loop(Pieces(layout)), count(layout.pieces.size()) {}
    void Step() { loop.Step(static_cast<float>(Dt)); }
    Placement Where() {
        Placement p;
        for (std::size_t k = 0; k < count; ++k) p.centers.push_back(loop.Center(k));
        return p;
    }

private:
    static std::vector<bench::BareLoop::Piece> Pieces(const Layout& layout) {
        std::vector<bench::BareLoop::Piece> pieces;
        for (const Layout::Piece& piece : layout.pieces) pieces.push_back({piece.center, piece.size, piece.isStatic});
        return pieces;
    }
    bench::BareLoop loop;
    std::size_t count;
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
        if (move > 0.01f * pieces[i].size.x) ++moving;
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
            // 1 % of the box (of the smaller box when both move).
            const float size = pieces[a].isStatic   ? pieces[b].size.x
                               : pieces[b].isStatic ? pieces[a].size.x
                                                    : std::min(pieces[a].size.x, pieces[b].size.x);
            if (std::min(overlapX, overlapY) > 0.01f * size) ++inside;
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
        // The step before the counted one runs instrumented too, so that a cache simulation
        // (--cache-sim=yes) counts the counted step's misses from warm caches, as the timed runs have them.
        if (RUNNING_ON_VALGRIND && s == layout.steps - 2) CALLGRIND_START_INSTRUMENTATION;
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
    if (std::getenv("VESK_BENCH_DIGEST") != nullptr) {
        std::uint64_t digest = 1469598103934665603ull;
        for (const vec2 c : world.Where().centers) {
            std::uint32_t bits[2];
            std::memcpy(bits, &c, sizeof bits);
            digest = (digest ^ bits[0]) * 1099511628211ull;
            digest = (digest ^ bits[1]) * 1099511628211ull;
        }
        std::printf("digest %s: %016llx\n", countedAs, static_cast<unsigned long long>(digest));
    }
    return run;
}

struct Best {
    double seconds = 1e30;
    int steps = 1;
    std::string problem{};
    void Take(const Run& run, int stepCount) {
        seconds = std::min(seconds, run.seconds);
        steps = stepCount;
        if (problem.empty()) problem = run.problem;
    }
    bool Ran() const { return seconds < 1e29; }
    double PerStep() const { return seconds / steps; }
};

enum class Kind { Documented, Stable, Box2D, Bare };

// One world of the benchmark; `name` selects it on the command line and names its instruction dump.
struct Entry {
    const char* name;
    const char* title;
    Kind kind;
    const Layout* layout;
    Best best{};
};

Run RunEntry(const Entry& entry) {
    const Layout& layout = *entry.layout;
    switch (entry.kind) {
    case Kind::Documented: {
        OurWorld world(layout, PhysicsSolver::Documented);
        return RunWorld(world, layout, entry.name);
    }
    case Kind::Stable: {
        OurWorld world(layout, PhysicsSolver::Stable);
        return RunWorld(world, layout, entry.name);
    }
    case Kind::Box2D: {
        Box2DWorld world(layout);
        return RunWorld(world, layout, entry.name);
    }
    case Kind::Bare: {
        BareWorld world(layout);
        return RunWorld(world, layout, entry.name);
    }
    }
    return {};
}

// The instructions of each world's counted step, from one run of this program under callgrind; empty
// when valgrind is not installed or that run failed.
std::map<std::string, double> CountInstructions() {
    namespace fs = std::filesystem;
    std::map<std::string, double> counts;
    if (std::system("command -v valgrind > /dev/null 2>&1") != 0) return counts;
    char folder[] = "/tmp/bench_physics.XXXXXX";
    if (mkdtemp(folder) == nullptr) return counts;
    const fs::path dir = folder;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const std::string command = "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file='" +
                                (dir / "step.%p").string() + "' '" + self.string() + "' all > '" +
                                (dir / "log").string() + "' 2>&1";
    if (!error && std::system(command.c_str()) == 0) {
        for (const fs::directory_entry& dump : fs::directory_iterator(dir)) {
            std::ifstream in(dump.path());
            std::string line, name;
            double total = -1;
            while (std::getline(in, line)) {
                const std::string trigger = "desc: Trigger: Client Request: ";
                if (line.rfind(trigger, 0) == 0) name = line.substr(trigger.size());
                else if (line.rfind("summary:", 0) == 0 || (total < 0 && line.rfind("totals:", 0) == 0))
                    total = std::atof(line.substr(line.find(':') + 1).c_str());
            }
            if (!name.empty() && total >= 0) counts[name] = total;
        }
    } else {
        std::printf("instructions not counted: the run under callgrind failed (see %s)\n", (dir / "log").c_str());
        return counts;
    }
    fs::remove_all(dir, error);
    return counts;
}

// The exponent k of cost ~ bodies^k between two sizes.
double Exponent(double costSmall, double costLarge, double bodiesSmall, double bodiesLarge) {
    return std::log(costLarge / costSmall) / std::log(bodiesLarge / bodiesSmall);
}
} // namespace

int main(int argc, char** argv) {
    // With one argument only that world runs, once, for a profiler ("all": every world once, which is
    // how the instruction count runs); no ratio is printed then.
    // Under valgrind without an argument: every world once, as with "all".
    const std::string only = argc > 1 ? argv[1] : RUNNING_ON_VALGRIND ? "all" : "";
    const Layout shelves = Shelves(), stacks = Stacks(), shelves100 = Shelves(100), shelves500 = Shelves(500);
    for (const Layout* layout : {&shelves, &stacks})
        if (layout->pieces.size() != MaxEntities) {
            std::printf("layout %s has %zu bodies, not %u\n", layout->name, layout->pieces.size(), MaxEntities);
            return 1;
        }
    const Layout scaled8000 = ScaledShelves(8000), scaled32000 = ScaledShelves(32000),
                 scaled64000 = ScaledShelves(64000);
    const std::size_t capacity = EntityCapacity();
    Entry entries[] = {
        {"documented-shelves", "documented solver, shelves", Kind::Documented, &shelves},
        {"stable-shelves", "stable solver, shelves", Kind::Stable, &shelves},
        {"box2d-shelves", "Box2D, shelves", Kind::Box2D, &shelves},
        {"bare-shelves", "bare loop, shelves", Kind::Bare, &shelves},
        {"stable-stacks", "stable solver, stacks", Kind::Stable, &stacks},
        {"box2d-stacks", "Box2D, stacks", Kind::Box2D, &stacks},
        {"documented-100", "documented solver, 100 bodies", Kind::Documented, &shelves100},
        {"documented-500", "documented solver, 500 bodies", Kind::Documented, &shelves500},
        {"documented-8000", "documented solver, 8000 bodies", Kind::Documented, &scaled8000},
        {"documented-32000", "documented solver, 32000 bodies", Kind::Documented, &scaled32000},
        {"documented-64000", "documented solver, 64000 bodies", Kind::Documented, &scaled64000},
        {"stable-8000", "stable solver, 8000 bodies", Kind::Stable, &scaled8000},
        {"stable-32000", "stable solver, 32000 bodies", Kind::Stable, &scaled32000},
        {"stable-64000", "stable solver, 64000 bodies", Kind::Stable, &scaled64000},
    };
    // The scaled layouts run one round: their instructions are what counts.
    const auto isScaled = [](const Entry& e) { return e.layout->name == std::string("scaled shelves"); };
    const auto fits = [&](const Entry& e) { return e.layout->pieces.size() <= capacity; };
    Entry& documented = entries[0];
    Entry& stableShelves = entries[1];
    Entry& box2dShelves = entries[2];
    Entry& bare = entries[3];
    Entry& stableStacks = entries[4];
    Entry& box2dStacks = entries[5];
    Entry& documented100 = entries[6];
    Entry& documented500 = entries[7];

    const bool single = !only.empty();
    const int rounds = RUNNING_ON_VALGRIND || single ? 1 : 3;
    for (int round = 1; round <= rounds; ++round)
        for (Entry& entry : entries)
            if ((!single || only == "all" || only == entry.name) && fits(entry) && (round == 1 || !isScaled(entry)))
                entry.best.Take(RunEntry(entry), entry.layout->steps);
    if (single) {
        for (const Entry& e : entries)
            if (e.best.Ran()) std::printf("%s: %.4f ms/step %s\n", e.title, e.best.PerStep() * 1e3, e.best.problem.c_str());
        return 0;
    }

    const std::map<std::string, double> instructions = CountInstructions();
    const auto counted = [&](const Entry& e) {
        const auto found = instructions.find(e.name);
        return found == instructions.end() ? -1.0 : found->second;
    };
    bool intact = true;
    for (const Entry& e : entries) {
        if (!e.best.Ran()) {
            std::printf("%-31s not measured: the entity storage holds %zu entities\n", e.title, capacity);
            continue;
        }
        std::string count = counted(e) >= 0 ? "  " + std::to_string(static_cast<long long>(counted(e))) + " instructions/step" : "";
        std::printf("%-31s %.4f ms/step%s%s%s\n", e.title, e.best.PerStep() * 1e3, count.c_str(),
                    e.best.problem.empty() ? "" : "  FAILED: ", e.best.problem.c_str());
        intact = intact && e.best.problem.empty();
    }
    if (!intact) {
        std::printf("a layout fell apart: no ratio\n");
        return 1;
    }
    std::printf("growth of the documented solver's cost, 100 -> 500 -> 2000 bodies: time N^%.3f, N^%.3f (N^%.3f over all)",
                Exponent(documented100.best.PerStep(), documented500.best.PerStep(), 100, 500),
                Exponent(documented500.best.PerStep(), documented.best.PerStep(), 500, 2000),
                Exponent(documented100.best.PerStep(), documented.best.PerStep(), 100, 2000));
    if (counted(documented100) > 0 && counted(documented500) > 0 && counted(documented) > 0)
        std::printf("; instructions N^%.3f, N^%.3f (N^%.3f over all)",
                    Exponent(counted(documented100), counted(documented500), 100, 500),
                    Exponent(counted(documented500), counted(documented), 500, 2000),
                    Exponent(counted(documented100), counted(documented), 100, 2000));
    std::printf("\n");
    if (counted(stableStacks) > 0)
        std::printf("instructions per step, stable stacks: %lld\n", static_cast<long long>(counted(stableStacks)));
    // The step's instructions at 2000 (the shelves layout) to 64000 bodies (the same layout scaled).
    for (const auto& [solver, atSizes] :
         {std::pair{"documented", std::array<const Entry*, 4>{&documented, &entries[8], &entries[9], &entries[10]}},
          std::pair{"stable", std::array<const Entry*, 4>{&stableShelves, &entries[11], &entries[12], &entries[13]}}}) {
        for (const Entry* e : atSizes)
            if (counted(*e) > 0)
                std::printf("instructions per step, %s, %zu bodies: %lld\n", solver, e->layout->pieces.size(),
                            static_cast<long long>(counted(*e)));
        if (counted(*atSizes[0]) > 0 && counted(*atSizes[3]) > 0)
            std::printf("exponent 2000-64000, %s: %.3f\n", solver, Exponent(counted(*atSizes[0]), counted(*atSizes[3]), 2000, 64000));
        else
            std::printf("exponent 2000-64000, %s: not measured\n", solver);
    }
    const double documentedRatio = documented.best.PerStep() / box2dShelves.best.PerStep();
    const double stableShelvesRatio = stableShelves.best.PerStep() / box2dShelves.best.PerStep();
    const double stableStacksRatio = stableStacks.best.PerStep() / box2dStacks.best.PerStep();
    std::printf("documented solver over the bare loop: time %.4f\n", documented.best.PerStep() / bare.best.PerStep());
    if (counted(documented) > 0 && counted(box2dShelves) > 0 && counted(stableStacks) > 0 && counted(box2dStacks) > 0)
        std::printf("instructions over Box2D's: documented %.4f, stable shelves %.4f, stable stacks %.4f\n",
                    counted(documented) / counted(box2dShelves), counted(stableShelves) / counted(box2dShelves),
                    counted(stableStacks) / counted(box2dStacks));
    std::printf("stable solver over Box2D: shelves %.4f, stacks %.4f\n", stableShelvesRatio, stableStacksRatio);
    if (counted(documented) > 0 && counted(bare) > 0)
        std::printf("instructions ratio (documented / bare loop): %.4f\n", counted(documented) / counted(bare));
    else
        std::printf("instructions ratio (documented / bare loop): not counted (no run under callgrind)\n");
    std::printf("documented solver\nratio: %.4f\n", documentedRatio);
    std::printf("stable solver\nratio: %.4f\n", std::max(stableShelvesRatio, stableStacksRatio));
    return 0;
}
