// Ids over destruction and reuse, the growth of the storage with the ids in use, destruction
// requests with their children, and the uuid table's removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ecs/Coordinator.h"
#include "ecs/EntityManager.h"
#include "ecs/UuidTable.h"

using namespace vesk;

namespace {

// 'c' creates, 'f' starts a new frame, a number destroys that id.
struct FrameScript {
    // Printed when the case fails.
    const char* what;
    // Passed to SetLimit before the first step; ids stay below it.
    Entity limit;
    // Run from left to right on one pool.
    std::vector<std::string> steps;
    // Holds one entry for each 'c' step, with NoEntity where the pool refused.
    std::vector<Entity> created;
};

TEST(EntityManager, DestroyedIdsComeBackFromTheNextFrameOldestFirst) {
    // In the third script 2 is destroyed before 0. After 'f' the creates give 2, then 0, and only
    // then the new id 3.
    const std::vector<FrameScript> scripts = {
        {"an id destroyed in this frame waits", 10, {"c", "c", "0", "c"}, {0, 1, 2}},
        {"from the next frame it comes before new ids", 10, {"c", "c", "0", "f", "c", "c"}, {0, 1, 0, 2}},
        {"the oldest destroyed first", 10, {"c", "c", "c", "2", "0", "f", "c", "c", "c"}, {0, 1, 2, 2, 0, 3}},
        {"at the limit one destroyed in this frame is handed out",
         2,
         {"c", "c", "1", "c", "c"},
         {0, 1, 1, NoEntity}},
        {"nothing past the limit", 3, {"c", "c", "c", "c", "f", "c"}, {0, 1, 2, NoEntity, NoEntity}},
    };
    for (const FrameScript& s : scripts) {
        // A fresh pool for each script, so the ids start at 0 and nothing is waiting for reuse.
        EntityManager pool;
        pool.SetLimit(s.limit);
        std::vector<Entity> created;
        for (const std::string& step : s.steps) {
            // The letters are tested first because std::stoul throws on text that holds no number.
            if (step == "c")
                created.push_back(pool.CreateEntity());
            else if (step == "f")
                pool.BeginFrame();
            else
                pool.DestroyEntity(static_cast<Entity>(std::stoul(step)));
        }
        EXPECT_EQ(created, s.created) << s.what;
    }
}

// Creating and destroying each add one, so the count runs 0, 1, 2, 3, 4 here and an odd value
// means alive. Someone who remembers an id with generation 1 can tell that the same id at
// generation 3 is a different entity.
TEST(EntityManager, GenerationsAreOddWhileAnIdLivesAndNeverRepeat) {
    EntityManager pool;
    EXPECT_EQ(pool.Generation(0), 0u);
    const Entity e = pool.CreateEntity();
    EXPECT_EQ(pool.Generation(e), 1u);
    pool.DestroyEntity(e);
    EXPECT_EQ(pool.Generation(e), 2u);
    // Without a new frame the next create would hand out id 1 instead of the destroyed 0.
    pool.BeginFrame();
    ASSERT_EQ(pool.CreateEntity(), e);
    EXPECT_EQ(pool.Generation(e), 3u);
    pool.ResetEntities(); // a scene change ends every living id too
    EXPECT_EQ(pool.Generation(e), 4u);
    EXPECT_FALSE(pool.IsAlive(e));
}

TEST(EntityManager, StorageFollowsTheIdsInUseNotTheLimit) {
    Coordinator c;
    c.RegisterComponent<Name>();
    c.RegisterComponent<Transform>();
    // Far above the ids used below, so storage sized by the limit would fail the capacity check.
    c.SetEntityLimit(1000000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(c.CreateEntity(), static_cast<Entity>(i));
    EXPECT_EQ(c.IdBound(), 2000u);
    // 2048 is the next power of two above 2000, which leaves room for storage that grows by
    // doubling.
    EXPECT_LE(c.GetComponentArray<Transform>()->Capacity(), 2048u);
    EXPECT_EQ(c.LivingIds().size(), 2000u);
    // A limit above the ceiling is cut down to the ceiling, not refused.
    c.SetEntityLimit(EntityLimitCeiling + 5);
    EXPECT_EQ(c.EntityLimit(), EntityLimitCeiling);
    // An id past the old default works like any other.
    c.ResetAll();
    c.SetEntityLimit(3000);
    Entity last = NoEntity;
    for (int i = 0; i < 2500; ++i)
        last = c.CreateEntity();
    // A refused creation would have left NoEntity here, so this also shows that the limit of 3000
    // was accepted.
    ASSERT_EQ(last, 2499u);
    c.GetComponent<Name>(last).name = "Far";
    EXPECT_EQ(c.Find<Name>(last)->name, "Far");
}

TEST(Coordinator, ADestroyRequestTakesTheChildrenAlongAndReadsAsGoneAtOnce) {
    Coordinator c;
    c.RegisterComponent<Name>();
    c.RegisterComponent<Transform>();
    // The ids are 0 to 3 in this order; other lies between parent and child, so taking a plain
    // range of ids along would be noticed.
    const Entity parent = c.CreateEntity(), other = c.CreateEntity(), child = c.CreateEntity(),
                 grandchild = c.CreateEntity();
    // Only the children lists are filled in, not the parent fields, so the request has to find the
    // descendants through the lists.
    c.GetComponent<Transform>(parent).children = {child};
    c.GetComponent<Transform>(child).children = {grandchild};
    EXPECT_TRUE(c.RequestDestroy(parent));
    EXPECT_FALSE(c.RequestDestroy(child)) << "already on its way";
    EXPECT_EQ(c.DestroyRequests(), (std::vector<Entity>{parent, child, grandchild}));
    // DestroyEntity has not been called yet, but the lookups already treat the three as gone.
    for (Entity e : {parent, child, grandchild}) {
        EXPECT_FALSE(c.IsAlive(e)) << e;
        EXPECT_EQ(c.Find<Name>(e), nullptr) << e;
        EXPECT_FALSE(c.HasComponent<Transform>(e)) << e;
    }
    EXPECT_TRUE(c.IsAlive(other));
    EXPECT_NE(c.Find<Name>(other), nullptr);
    std::vector<Entity> taken;
    // The caller takes the list and destroys the ids itself, which allows it to choose the moment.
    c.TakeDestroyRequests(taken);
    for (Entity e : taken)
        c.DestroyEntity(e);
    EXPECT_EQ(c.LivingIds(), (std::vector<Entity>{other}));
    EXPECT_EQ(c.GetLivingEntityCount(), 1u);
}

TEST(UuidTable, RemovalsKeepEveryOtherEntryFindable) {
    UuidTable table;
    // The fixed seed repeats the same order on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    // Distinct uuids as the default Transforms draw them, in a random order.
    std::vector<std::uint32_t> uuids;
    for (std::uint32_t i = 0; i < 6000; ++i)
        uuids.push_back(11610000 + i * 13);
    std::shuffle(uuids.begin(), uuids.end(), random);
    for (std::size_t i = 0; i < uuids.size(); ++i)
        table[uuids[i]] = static_cast<Entity>(i);
    // Removes every third entry, 2000 of 6000, which leaves the 4000 checked below.
    for (std::size_t i = 0; i < uuids.size(); i += 3)
        table.erase(uuids[i], static_cast<Entity>(i));
    for (std::size_t i = 0; i < uuids.size(); ++i)
        EXPECT_EQ(table.contains(uuids[i]), i % 3 != 0) << i;
    EXPECT_EQ(table.size(), 4000u);
    // Another entity's uuid is left alone.
    table[5] = 1;
    // The entry holds entity 1 and the call names entity 2, so it stays. An entity that goes away
    // can't remove a uuid that another one has since taken over.
    table.erase(5, 2);
    EXPECT_TRUE(table.contains(5));
}

} // namespace
