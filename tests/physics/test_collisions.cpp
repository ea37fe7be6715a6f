// Broad phase, box tests, contact response, contact events and layers.
#include "tests/physics/PhysicsFixture.h"
#include "physics/PhysicsRecords.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

#include <cmath>
#include <functional>

using namespace vesk;


namespace {

// Around the default grid centre (960, 540) the rows start at y = -710 + 250k and the columns at
// x = -290 + 250k: the region x 710..960, y 40..290 is one cell. The floor below lies inside it.
constexpr vec2 FloorCenter{850, 180};
constexpr vec2 FloorSize{200, 40};
constexpr float FloorTop = 200.0f;

class CollisionTest : public PhysicsTest {
protected:
    Entity Floor() { return Static(FloorCenter, FloorSize); }
    Entity Moving(vec2 center, vec2 vel = {0, 0}, float bounciness = 0, vec2 size = {40, 40}) {
        BodyDesc desc;
        desc.center = center;
        desc.size = size;
        desc.vel = vel;
        desc.bounciness = bounciness;
        return Make(desc);
    }
    // 600 boxes over a floor, moving sideways at different speeds, falling into a pile (with a trigger
    // among them when asked); the game that holds it.
    std::unique_ptr<GameContext> CollapsingPile(bool withTrigger = false) {
        Fresh();
        Static({960, 180}, {2000, 40});
        for (int k = 0; k < 600; ++k) {
            BodyDesc desc;
            desc.center = {100.0f + 44.0f * (k % 30), 230.0f + 44.0f * (k / 30)};
            desc.gravity = 1;
            desc.vel = {static_cast<float>((k * 37) % 61 - 30), 0};
            Make(desc);
        }
        if (withTrigger) {
            BodyDesc desc;
            desc.center = {700, 260};
            desc.size = {100, 60};
            desc.isStatic = desc.trigger = true;
            Make(desc);
        }
        Physics().keyPressedSource = [](int) { return false; };
        return std::move(game);
    }
    const CollisionInfo* FirstInfo(const std::string& kind, Entity self) const {
        for (const auto& e : listener.events)
            if (e.kind == kind && e.self == self) return &e.info;
        return nullptr;
    }
};

TEST_F(CollisionTest, ABoxMeetingTheFloorWithinTheStepIsPutOnItAndBounces) {
    // Moving at 600 down the box travels 10 units and ends 5 above the floor: no overlap, yet a hit.
    for (const bool boxFirst : {true, false}) {
        SCOPED_TRACE(boxFirst ? "box has the lower id" : "floor has the lower id");
        Fresh();
        const vec2 start{850, FloorTop + 20 + 15};
        Entity box, floor;
        if (boxFirst) {
            box = Moving(start, {0, -600}, 0.5f);
            floor = Floor();
        } else {
            floor = Floor();
            box = Moving(start, {0, -600}, 0.5f);
        }
        Step();
        EXPECT_FLOAT_EQ(Body(box).pos.y, FloorTop + 20);
        EXPECT_TRUE(Body(box).grounded);
        const CollisionInfo* info = FirstInfo("collision enter", box);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->self, box);
        EXPECT_EQ(info->other, floor);
        EXPECT_EQ(info->normalX, 0.0f);
        EXPECT_EQ(info->normalY, -1.0f);
        EXPECT_NEAR(info->depth, -5.0f, 1e-3);
        EXPECT_FLOAT_EQ(info->pointX, 850.0f);
        EXPECT_NEAR(info->pointY, FloorTop + 2.5f, 1e-3);
        EXPECT_EQ(info->impulseX, 0.0f);
        EXPECT_EQ(info->relativeVelocityY, 0.0f);
        const CollisionInfo* floorSide = FirstInfo("collision enter", floor);
        ASSERT_NE(floorSide, nullptr);
        EXPECT_EQ(floorSide->normalY, 1.0f);
        EXPECT_EQ(Body(floor).pos, FloorCenter);
        // The reflection arrives with the next integration: mean bounciness 0.25.
        EXPECT_FLOAT_EQ(Body(box).vel.y, -600.0f);
        Step();
        EXPECT_NEAR(Body(box).vel.y, 150.0f, 1e-3);
    }
}

TEST_F(CollisionTest, BoxesThatOnlyTouchCollideWithDepthZero) {
    const Entity box = Moving({850, 220}, {0, 0}, 1.0f); // bottom exactly on the floor top
    const Entity wall = Static({890, 260}, {40, 200});     // left face exactly on the box's right side
    Body(box).vel = {30, 0};
    SetPosition(*coordinator, box, {850 - 30 * Dtf, 220});
    Step();
    const CollisionInfo* info = FirstInfo("collision enter", box);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->other, wall);
    EXPECT_NEAR(info->depth, 0.0f, 1e-3);
    EXPECT_EQ(info->normalX, 1.0f);
    Step();
    EXPECT_NEAR(Body(box).vel.x, -15.0f, 1e-3); // reflected with the mean bounciness 0.5
}

TEST_F(CollisionTest, OfTwoFloorTilesOnlyTheFirstIsResolvedButAWallStillIs) {
    const Entity body = Moving({850, FloorTop + 20 - 2}); // 2 units into both tiles
    Static({830, 180}, {40, 40});
    Static({870, 180}, {40, 40});
    Static({889, 250}, {40, 200}); // overlaps the body's right side by 1
    Step();
    EXPECT_FLOAT_EQ(Body(body).pos.y, FloorTop + 20 - 2 + (2 - 0.01f) * 0.75f);
    EXPECT_FLOAT_EQ(Body(body).pos.x, 850 - (1 - 0.01f) * 0.75f);
    EXPECT_TRUE(Body(body).grounded);
    EXPECT_TRUE(Box(body).staticContacts.empty()); // emptied at the end of the step
}

TEST_F(CollisionTest, AJumpingBodyInTheFloorIsNotPushedDown) {
    const Entity body = Moving({850, FloorTop + 20 - 8}, {0, 300});
    Floor();
    Step(); // rises 5: its feet are 3 inside the floor
    const CollisionInfo* info = FirstInfo("collision enter", body);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->normalX, 1.0f);
    EXPECT_EQ(info->normalY, 0.0f);
    // A side contact this low is stepped over: lifted by half the overlap, velocity kept.
    EXPECT_NEAR(Body(body).pos.y, FloorTop + 20 - 3 + 1.5f, 1e-3);
    EXPECT_EQ(Body(body).vel, (vec2{0, 300}));
    EXPECT_FALSE(Body(body).grounded);
}

TEST_F(CollisionTest, ALowLedgeIsSteppedUpAndATallOneBlocks) {
    struct Case {
        float ledgeHeight; // above the body's bottom
        vec2 expected;
    };
    const Case cases[] = {{6.0f, {847, 223}}, {30.0f, {847 - (2 - 0.01f) * 0.75f, 220}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ledgeHeight);
        Fresh();
        const Entity body = Moving({847, 220}); // x 827..867, bottom 200
        const float top = 200 + c.ledgeHeight;
        Static({885, (150 + top) / 2}, {40, top - 150}); // left face at 865: 2 units of side overlap
        Step();
        EXPECT_FLOAT_EQ(Body(body).pos.x, c.expected.x);
        EXPECT_FLOAT_EQ(Body(body).pos.y, c.expected.y);
    }
}

TEST_F(CollisionTest, TriggersBeginAndContinueTogetherAndEndInTheFourthStepAfter) {
    BodyDesc desc;
    desc.center = {850, 220};
    desc.vel = {6, 0};
    const Entity body = Make(desc);
    desc.center = {860, 230};
    desc.isStatic = true;
    desc.trigger = true;
    desc.vel = {0, 0};
    const Entity zone = Make(desc);
    const std::string b = std::to_string(body), z = std::to_string(zone);

    Step();
    EXPECT_EQ(listener.Lines(), (std::vector<std::string>{"trigger enter " + b + ">" + z, "trigger enter " + z + ">" + b,
                                                          "trigger stay " + b + ">" + z, "trigger stay " + z + ">" + b}));
    listener.events.clear();
    Step();
    EXPECT_EQ(listener.Lines(), (std::vector<std::string>{"trigger stay " + b + ">" + z, "trigger stay " + z + ">" + b}));
    EXPECT_EQ(Body(body).vel, (vec2{6, 0}));
    EXPECT_FLOAT_EQ(Body(body).pos.x, 850 + 2 * 6 * Dtf);

    SetPosition(*coordinator, body, {600, 100}); // still in the grid, away from the zone
    listener.events.clear();
    Step(3);
    EXPECT_TRUE(listener.events.empty());
    Step();
    EXPECT_EQ(listener.Lines(), (std::vector<std::string>{"trigger exit " + b + ">" + z, "trigger exit " + z + ">" + b}));
    EXPECT_TRUE(Box(body).contacts.empty());
    EXPECT_TRUE(Box(zone).contacts.empty());
}

TEST_F(CollisionTest, APairSharingFourCellsContinuesFourTimesAndIsResolvedOnce) {
    // Both straddle the row line y = 540 and the column line x = 960.
    const Entity a = Moving({955, 540}, {0, 0}, 0, {30, 20});
    const Entity b = Moving({965, 540}, {0, 0}, 0, {30, 20});
    Step();
    EXPECT_EQ(listener.Count("collision enter", a), 1);
    EXPECT_EQ(listener.Count("collision enter", b), 1);
    EXPECT_EQ(listener.Count("collision stay", a), 4);
    EXPECT_EQ(listener.Count("collision stay", b), 4);
    const float c = (20 - 0.01f) / 2.0f * 0.2f; // x wins the tie of overlaps: normal (1, 0), depth 20
    EXPECT_FLOAT_EQ(Body(a).pos.x, 955 - c);
    EXPECT_FLOAT_EQ(Body(b).pos.x, 965 + c);
    EXPECT_EQ(Box(a).contacts.size(), 1u);
    listener.events.clear();
    Step();
    EXPECT_EQ(listener.Count("collision enter", a), 0);
    EXPECT_EQ(listener.Count("collision stay", a), 4);
}

TEST_F(CollisionTest, DynamicPairsExchangeMomentumThroughOneStepForces) {
    const Entity a = Moving({840, 220}, {60, 0}, 1.0f);
    const Entity b = Moving({878, 220}, {0, 0}, 0.0f);
    Body(b).mass = 3;
    Body(a).grounded = true;
    Step(); // a moves 1: overlap 3 along x
    const float j = -(1 + 0.5f) * (0 - 60) / (1 + 1.0f / 3);
    Step();
    EXPECT_NEAR(Body(a).vel.x, 60 - j, 1e-3);
    EXPECT_NEAR(Body(b).vel.x, j / 3, 1e-3);
    EXPECT_TRUE(Body(a).grounded); // resting on another dynamic body changes no grounded flag
    EXPECT_FALSE(Body(b).grounded);
}

TEST_F(CollisionTest, GroundedClearsAfterTheTimeoutOnlyForTheFirstOfAPairThatMisses) {
    const Entity a = Moving({750, 100});
    const Entity b = Moving({850, 100}); // same cell, never touching
    BodyDesc desc;
    desc.center = {1500, 1500}; // alone in its cell
    const Entity lone = Make(desc);
    for (const Entity e : {a, b, lone}) Body(e).grounded = true;
    Step(16); // 16 / 60 s < 0.27 s
    EXPECT_TRUE(Body(a).grounded);
    Step();
    EXPECT_FALSE(Body(a).grounded);
    EXPECT_TRUE(Body(b).grounded);
    Step(100);
    EXPECT_TRUE(Body(lone).grounded);
}

TEST_F(CollisionTest, ABodyOnTheFloorStaysGroundedAmongManyNeighbours) {
    Floor();
    const Entity standing = Moving({760, FloorTop + 20 - 1});
    for (int k = 0; k < 20; ++k) Moving({800.0f + 6.0f * k, 280}, {0, 0}, 0, {2, 2});
    Step(3);
    EXPECT_TRUE(Body(standing).grounded);
}

TEST_F(CollisionTest, TheLayerMatrixIsReadWithTheLowerIdFirst) {
    struct Case {
        std::uint8_t firstLayer, secondLayer;
        bool collide;
    };
    const Case cases[] = {{2, 5, false}, {5, 2, true}, {16, 3, true}, {3, 200, true}, {7, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstLayer) + " " + std::to_string(c.secondLayer));
        Fresh();
        auto& matrix = RunningGame().layers.collisionMatrix;
        matrix.fill(false);
        matrix[5 * 16 + 2] = true;
        matrix[7 * 16 + 7] = true;
        const Entity first = Moving({850, 220});
        const Entity second = Moving({870, 220});
        coordinator->SetLayer(first, c.firstLayer);
        coordinator->SetLayer(second, c.secondLayer);
        Step();
        EXPECT_EQ(!listener.events.empty(), c.collide);
        EXPECT_EQ(Body(first).pos.x != 850.0f, c.collide);
    }
}

TEST_F(CollisionTest, MoreThanFiveHundredCollidersInOneRowAllCollide) {
    const Entity floor = Static({960, 185}, {2500, 50}); // top at 210, across every column of row 3
    std::vector<Entity> boxes;
    for (int k = 0; k < 600; ++k) boxes.push_back(Moving({-280.0f + 4.0f * k, 210.5f}, {0, 0}, 0, {2, 2}));
    Step();
    int grounded = 0, withContact = 0;
    for (const Entity e : boxes) {
        grounded += Body(e).grounded;
        withContact += Box(e).contacts.size() == 1 && Box(e).contacts[0].other == floor;
    }
    EXPECT_EQ(grounded, 600);
    EXPECT_EQ(withContact, 600);
    EXPECT_EQ(Box(floor).contacts.size(), 600u);
}

TEST_F(CollisionTest, GridBandsTruncateTowardsZeroAndRejectBoxesOutside) {
    // Default centre (960, 540): the grid spans x -290 ... 2210 and y -710 ... 1790 in bands of 250.
    struct Case {
        vec2 min, max;
        bool inserted;
        std::int64_t rowMin, rowMax, colMin, colMax;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {{0, 0}, {40, 40}, true, 2, 3, 1, 1},
        {{0, -900}, {40, -800}, true, 0, 0, 1, 1}, // below the bottom by less than a band: still row 0
        {{0, -1100}, {40, -1000}, false, 0, 0, 0, 0},
        {{0, 1800}, {40, 1840}, false, 0, 0, 0, 0},
        {{2300, 0}, {2340, 40}, false, 0, 0, 0, 0},
        {{-5000, -5000}, {5000, 5000}, true, 0, 9, 0, 9},
        {{-1e30f, -1e30f}, {1e30f, 1e30f}, true, 0, 9, 0, 9},
        {{nan, 0}, {40, 40}, false, 0, 0, 0, 0},
    };
    Entity id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        AABBCollider2D box;
        box.min = c.min;
        box.max = c.max;
        ASSERT_EQ(Physics().InsertIntoGrid(id++, box), c.inserted);
        EXPECT_EQ(box.inGrid, c.inserted);
        if (!c.inserted) continue;
        EXPECT_EQ(box.rowMin, c.rowMin);
        EXPECT_EQ(box.rowMax, c.rowMax);
        EXPECT_EQ(box.colMin, c.colMin);
        EXPECT_EQ(box.colMax, c.colMax);
        Physics().ClearGrid();
    }
}

TEST_F(CollisionTest, GridIndicesAreOnePastTheHighestInEveryCoveredBand) {
    auto insert = [&](Entity e, vec2 min, vec2 max) {
        AABBCollider2D box;
        box.min = min;
        box.max = max;
        EXPECT_TRUE(Physics().InsertIntoGrid(e, box));
        return box.gridIndex;
    };
    EXPECT_EQ(insert(0, {0, 0}, {10, 10}), 0);         // row 2, column 1
    EXPECT_EQ(insert(1, {1000, 600}, {1010, 610}), 0); // row 5, column 5: nothing shared
    EXPECT_EQ(insert(2, {0, 0}, {1010, 610}), 1);      // rows 2-5, columns 1-5
    EXPECT_EQ(insert(3, {5, 5}, {15, 15}), 2);
    EXPECT_EQ(insert(4, {1700, -600}, {1710, -590}), 0);
    Physics().ClearGrid();
    EXPECT_EQ(insert(5, {0, 0}, {10, 10}), 0);
}

TEST_F(CollisionTest, TheGridIsEmptyAfterEveryStep) {
    const Entity a = Moving({850, 220});
    Floor();
    Step();
    EXPECT_FALSE(Box(a).inGrid);
    EXPECT_EQ(Box(a).gridIndex, -1);
    EXPECT_EQ(Box(a).rowMax, 0);
    for (const auto& cell : Physics().grid.cells) EXPECT_TRUE(cell.empty());
}

// Every pair of every cell through HandlePair, found the plain way: every collider of the step in id
// order per cell.
void WalkPlain(GameContext& game, float dt) {
    Coordinator& c = game.coordinator;
    PhysicsSystem& physics = *game.systems.physicsSystem;
    const BroadPhaseGrid& g = physics.grid;
    // A collider is in a cell when it was entered into the grid and its bands cover the cell.
    for (int r = 0; r < g.rows; ++r)
        for (int col = 0; col < g.cols; ++col) {
            std::vector<Entity> list;
            for (const Entity e : physics.entities) {
                const AABBCollider2D& box = c.GetComponent<AABBCollider2D>(e);
                if (box.inGrid && box.rowMin <= r && r <= box.rowMax && box.colMin <= col && col <= box.colMax)
                    list.push_back(e);
            }
            for (std::size_t i = 1; i < list.size(); ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (LayersAllowCollision(game.layers, c, list[j], list[i])) physics.HandlePair(list[j], list[i], dt);
        }
}

// The pair phases of one step in both worlds, the step's own walk in `fast` and the plain walk in
// `plain`, each heard by its listener (none when null).
void StepPairsBothWays(GameContext& fast, GameContext& plain, RecordingListener* fastEvents,
                       RecordingListener* plainEvents, float dt) {
    for (auto [game, events] : {std::pair{&fast, fastEvents}, std::pair{&plain, plainEvents}}) {
        PhysicsSystem& physics = *game->systems.physicsSystem;
        ContactListener* const before = physics.contactListener;
        physics.contactListener = events;
        for (const Entity e : physics.entities)
            physics.InsertIntoGrid(e, game->coordinator.GetComponent<AABBCollider2D>(e));
        if (game == &fast) physics.FindAndHandlePairs(dt);
        else WalkPlain(*game, dt);
        physics.ClearGrid();
        physics.AgeContacts(dt);
        physics.contactListener = before;
    }
}

// The bodies whose position, contact state, one-step forces or contacts differ between the worlds.
int DifferingBodies(GameContext& fastGame, GameContext& plainGame) {
    Coordinator* fast = &fastGame.coordinator;
    Coordinator* plain = &plainGame.coordinator;
    int differing = 0;
    for (const Entity e : fastGame.systems.physicsSystem->entities) {
        const Rigidbody2D& a = fast->GetComponent<Rigidbody2D>(e);
        const Rigidbody2D& b = plain->GetComponent<Rigidbody2D>(e);
        const auto& ca = fast->GetComponent<AABBCollider2D>(e).contacts;
        const auto& cb = plain->GetComponent<AABBCollider2D>(e).contacts;
        bool same = a.pos == b.pos && a.grounded == b.grounded && a.timeSinceContact == b.timeSinceContact &&
                    a.timedForces.size() == b.timedForces.size() && ca.size() == cb.size();
        for (auto fa = a.timedForces.begin(), fb = b.timedForces.begin(); same && fa != a.timedForces.end(); ++fa, ++fb)
            same = fa->first == fb->first && fa->second.direction == fb->second.direction;
        for (std::size_t k = 0; same && k < ca.size(); ++k)
            same = ca[k].other == cb[k].other && ca[k].normal == cb[k].normal && ca[k].depth == cb[k].depth;
        differing += !same;
    }
    return differing;
}

// The pair walk takes shortcuts (a cell's colliders read from its list, pairs too far apart
// for their speeds settled without the swept test, repeated misses skipped). On a pile in mid-collapse it
// must do exactly what the plain walk does: every collider of the step in id order per cell, each pair
// through HandlePair.
TEST_F(CollisionTest, ThePairWalkMatchesThePlainWalkOnACollapsingPile) {
    auto buildPile = [&] { return CollapsingPile(); };
    std::unique_ptr<GameContext> fastGame = buildPile(), plainGame = buildPile();
    int step = 0;
    for (const int until : {15, 45, 90}) {
        SCOPED_TRACE(until);
        for (; step < until; ++step) {
            fastGame->systems.physicsSystem->Update(Dt);
            plainGame->systems.physicsSystem->Update(Dt);
        }
        RecordingListener fastEvents, plainEvents;
        StepPairsBothWays(*fastGame, *plainGame, &fastEvents, &plainEvents, Dtf);
        EXPECT_GT(fastEvents.events.size(), 600u);
        EXPECT_EQ(fastEvents.Lines(), plainEvents.Lines());
        EXPECT_EQ(DifferingBodies(*fastGame, *plainGame), 0);
    }
}

// A crowded cell's pairs are found by sorting its boxes along one axis and sweeping; the pairs, their
// order and everything they do must stay those of the plain walk, heard by a listener (whose every call
// makes the walk fetch the boxes again) and unheard (where the response moves boxes under the sort).
TEST_F(CollisionTest, TheSweptPairWalkOfCrowdedCellsMatchesThePlainWalk) {
    // One cell: x 710..960, y 290..540. Boxes are made in the order given, so ids follow it.
    struct Layout {
        const char* name;
        std::function<void(std::uint32_t& seed)> build;
    };
    const auto random = [](std::uint32_t& seed, float low, float high) {
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    const Layout layouts[] = {
        {"all in one cell, piled on each other",
         [&](std::uint32_t& seed) {
             Static({835, 300}, {240, 10});
             for (int k = 0; k < 200; ++k) {
                 BodyDesc desc;
                 desc.center = {random(seed, 730, 940), random(seed, 320, 520)};
                 desc.size = {random(seed, 4, 14), random(seed, 4, 14)};
                 desc.vel = {random(seed, -200, 200), random(seed, -200, 200)};
                 desc.gravity = 1;
                 desc.isStatic = k % 17 == 0;
                 desc.trigger = k % 23 == 0;
                 Make(desc);
             }
         }},
        {"a row on a floor",
         [&](std::uint32_t& seed) {
             for (int k = 0; k < 160; ++k) {
                 BodyDesc desc;
                 desc.center = {712.0f + 1.5f * k, 302.0f + random(seed, 0, 3)};
                 desc.size = {1.3f, 2};
                 desc.vel = {random(seed, -30, 30), 0};
                 desc.gravity = 1;
                 Make(desc);
             }
             Static({835, 295}, {250, 6}); // the floor comes last: the highest id
         }},
        {"a column of thin boxes",
         [&](std::uint32_t& seed) {
             Static({835, 292}, {60, 4});
             for (int k = 0; k < 160; ++k) {
                 BodyDesc desc;
                 desc.center = {835.0f + random(seed, -1, 1), 295.0f + 1.45f * k};
                 desc.size = {30, 1.5f};
                 desc.gravity = 1;
                 Make(desc);
             }
         }},
        {"random over the grid, crowded cells, layers and long boxes",
         [&](std::uint32_t& seed) {
             LayerTable& layers = game->layers;
             for (int cell = 0; cell < 256; ++cell) layers.collisionMatrix[static_cast<std::size_t>(cell)] = cell % 5 != 2;
             for (int k = 0; k < 900; ++k) {
                 BodyDesc desc;
                 const bool wide = k % 97 == 0;
                 // Most boxes in the middle four cells, which they also straddle.
                 const float spread = k % 5 == 0 ? 1200.0f : 260.0f;
                 desc.center = {960.0f + random(seed, -spread, spread), 540.0f + random(seed, -spread, spread)};
                 desc.size = wide ? vec2{random(seed, 200, 700), 8} : vec2{random(seed, 3, 12), random(seed, 3, 12)};
                 desc.vel = {random(seed, -300, 300), random(seed, -300, 300)};
                 desc.gravity = 1;
                 desc.isStatic = wide || k % 29 == 0;
                 desc.trigger = k % 41 == 0;
                 const Entity e = Make(desc);
                 coordinator->SetLayer(e, static_cast<std::uint8_t>(k % 19)); // 16 to 18: every layer
             }
         }},
    };
    for (const Layout& layout : layouts)
        for (const bool heard : {true, false}) {
            SCOPED_TRACE(std::string(layout.name) + (heard ? ", heard" : ", unheard"));
            const auto build = [&] {
                Fresh();
                std::uint32_t seed = 12345;
                layout.build(seed);
                Physics().keyPressedSource = [](int) { return false; };
                return std::move(game);
            };
            std::unique_ptr<GameContext> fastGame = build(), plainGame = build();
            int step = 0;
            bool crowded = false;
            for (const int until : {0, 3, 10}) {
                SCOPED_TRACE(until);
                for (; step < until; ++step) {
                    fastGame->systems.physicsSystem->Update(Dt);
                    plainGame->systems.physicsSystem->Update(Dt);
                }
                for (const Entity e : fastGame->systems.physicsSystem->entities)
                    fastGame->systems.physicsSystem->InsertIntoGrid(e, fastGame->coordinator.GetComponent<AABBCollider2D>(e));
                for (const auto& cell : fastGame->systems.physicsSystem->grid.cells) crowded = crowded || cell.size() >= 150;
                fastGame->systems.physicsSystem->ClearGrid();
                RecordingListener fastEvents, plainEvents;
                StepPairsBothWays(*fastGame, *plainGame, heard ? &fastEvents : nullptr, heard ? &plainEvents : nullptr, Dtf);
                if (heard) {
                    EXPECT_GT(fastEvents.events.size(), 10u);
                }
                EXPECT_EQ(fastEvents.Lines(), plainEvents.Lines());
                EXPECT_EQ(DifferingBodies(*fastGame, *plainGame), 0);
            }
            EXPECT_TRUE(crowded) << "the layout has a cell of 150 boxes or more";
        }
}

// The step takes shortcuts while nobody listens (records fetched once, written in place); a listener
// that only records changes nothing of what the step does, in either solver.
TEST_F(CollisionTest, AStepNobodyListensToMovesEverythingAsAListenedStepDoes) {
    for (const PhysicsSolver solver : {PhysicsSolver::Documented, PhysicsSolver::Stable}) {
        SCOPED_TRACE(solver == PhysicsSolver::Stable ? "stable" : "documented");
        std::unique_ptr<GameContext> heardGame = CollapsingPile(true), unheardGame = CollapsingPile(true);
        Coordinator& heard = heardGame->coordinator;
        Coordinator& unheard = unheardGame->coordinator;
        heardGame->systems.physicsSystem->SetSolver(solver);
        unheardGame->systems.physicsSystem->SetSolver(solver);
        RecordingListener events;
        heardGame->systems.physicsSystem->contactListener = &events;
        unheardGame->systems.physicsSystem->contactListener = nullptr;
        for (int step = 0; step < 90; ++step) {
            heardGame->systems.physicsSystem->Update(Dt);
            unheardGame->systems.physicsSystem->Update(Dt);
        }
        heardGame->systems.physicsSystem->contactListener = &listener;
        EXPECT_GT(events.events.size(), 600u);
        int differing = 0;
        for (const Entity e : heardGame->systems.physicsSystem->entities) {
            const Rigidbody2D& a = heard.GetComponent<Rigidbody2D>(e);
            const Rigidbody2D& b = unheard.GetComponent<Rigidbody2D>(e);
            const auto& ca = heard.GetComponent<AABBCollider2D>(e).contacts;
            const auto& cb = unheard.GetComponent<AABBCollider2D>(e).contacts;
            bool same = a.pos == b.pos && a.vel == b.vel && a.grounded == b.grounded &&
                        a.timeSinceContact == b.timeSinceContact && a.timedForces.size() == b.timedForces.size() &&
                        ca.size() == cb.size() &&
                        heard.GetComponent<Transform>(e).model == unheard.GetComponent<Transform>(e).model;
            for (auto fa = a.timedForces.begin(), fb = b.timedForces.begin(); same && fa != a.timedForces.end(); ++fa, ++fb)
                same = fa->first == fb->first && fa->second.direction == fb->second.direction;
            for (std::size_t k = 0; same && k < ca.size(); ++k)
                same = ca[k].other == cb[k].other && ca[k].normal == cb[k].normal && ca[k].depth == cb[k].depth &&
                       ca[k].point == cb[k].point && ca[k].timer == cb[k].timer && ca[k].impulse == cb[k].impulse &&
                       ca[k].relativeVelocity == cb[k].relativeVelocity;
            differing += !same;
        }
        EXPECT_EQ(differing, 0);
    }
}

// A listener that destroys the other entity of a collision, as a bullet script does.
struct DestroyingListener : RecordingListener {
    Coordinator* coordinator = nullptr;
    void OnCollisionEnter(Entity self, const CollisionInfo& info) override {
        RecordingListener::OnCollisionEnter(self, info);
        coordinator->DestroyEntity(info.other);
    }
};

TEST_F(CollisionTest, AListenerMayDestroyEntitiesInTheMiddleOfAStep) {
    DestroyingListener destroyer;
    destroyer.coordinator = coordinator;
    Physics().contactListener = &destroyer;
    const Entity target = Moving({850, 220});
    const Entity bullet = Moving({860, 220});
    const Entity bystander = Moving({880, 220});
    Body(bystander).vel = {5, 0};
    Step(6);
    EXPECT_FALSE(coordinator->HasComponent<AABBCollider2D>(bullet));
    EXPECT_TRUE(coordinator->HasComponent<AABBCollider2D>(target) || coordinator->HasComponent<AABBCollider2D>(bystander));
    for (const Entity e : {target, bystander}) {
        const AABBCollider2D* box = coordinator->Find<AABBCollider2D>(e);
        if (box == nullptr) continue;
        for (const ContactRecord& record : box->contacts) {
            EXPECT_TRUE(coordinator->HasComponent<AABBCollider2D>(record.other));
        }
    }
    Physics().contactListener = &listener;
}

} // namespace

// A listener that replaces the whole world when a trigger begins, as a goal script changing scene does.
struct SceneChangingListener : RecordingListener {
    std::function<void()> replaceWorld;
    bool sceneChanged = false; // cleared by the scene update after the step, as the engine's flag is
    void OnTriggerEnter(Entity self, Entity other) override {
        RecordingListener::OnTriggerEnter(self, other);
        sceneChanged = true;
        replaceWorld();
    }
};

TEST_F(CollisionTest, AStepEndsWhenAListenerReplacesTheScene) {
    SceneChangingListener changer;
    Physics().contactListener = &changer;
    Physics().stepInterrupted = [&] { return changer.sceneChanged; };
    BodyDesc desc;
    desc.center = {850, 220};
    Make(desc); // 0, inside the goal
    desc.isStatic = desc.trigger = true;
    Make(desc); // 1, the goal
    changer.replaceWorld = [&] {
        coordinator->ResetAll();
        Moving({850, 220}); // the new scene's first two entities overlap
        Moving({860, 220});
    };
    Step();
    EXPECT_EQ(changer.events.size(), 1u);
    EXPECT_TRUE(Box(0).contacts.empty());
    EXPECT_TRUE(Box(1).contacts.empty());
    EXPECT_EQ(Body(0).pos, (vec2{850, 220}));
    EXPECT_TRUE(Body(0).timedForces.empty());
    changer.sceneChanged = false;
    Step(); // the new scene's own first step
    EXPECT_EQ(Box(0).contacts.size(), 1u);
    Physics().contactListener = &listener;
}

// A step too heavy to finish asks whether to go on before each cell and every 64 boxes of a cell, so a
// closing game does not wait for it; the step then stops where it is.
TEST_F(CollisionTest, AStepAsksWhetherToGoOnAndStopsWhereItIsTold) {
    for (int k = 0; k < 200; ++k) Moving({900.0f + static_cast<float>(k % 20), 500.0f + static_cast<float>(k / 20)});
    int asked = 0;
    Physics().stepInterrupted = [&] { return ++asked > 2; }; // the third question stops the step
    Physics().Update(Dt);
    EXPECT_EQ(asked, 3) << "asked before the cell, at box 64, and at box 128";
    const std::size_t stopped = listener.events.size();

    Fresh();
    for (int k = 0; k < 200; ++k) Moving({900.0f + static_cast<float>(k % 20), 500.0f + static_cast<float>(k / 20)});
    Physics().stepInterrupted = nullptr;
    Physics().Update(Dt);
    EXPECT_GT(stopped, 0u) << "the boxes before the stop were handled";
    EXPECT_LT(stopped, listener.events.size()) << "the boxes after it were not";
}
