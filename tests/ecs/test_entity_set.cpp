/*
 * Checks the ordered id set that the systems use for their members, and above all what happens
 * when it changes during a walk. The first test covers order, duplicates and range. The other two
 * cover walks: ForEachAsAtStart visits the members present at the start, while BeginWalk, EndWalk
 * and Walked expose the same rule step by step and may be nested.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecs/EntitySet.h"

using namespace vesk;

namespace {
// Copies the ids in iteration order, so comparing the result checks the order as well as the
// content.
std::vector<Entity> Members(const EntitySet& set) { return {set.begin(), set.end()}; }
} // namespace

TEST(EntitySet, KeepsIdsAscendingAndRefusesDuplicatesAndOutOfRange) {
    EntitySet set;
    // The second 9 is a duplicate and the last two values are out of range, so four ids remain.
    for (Entity id : {5u, 1u, 9u, 3u, 9u, EntityLimitCeiling, NoEntity}) set.insert(id);
    EXPECT_EQ(Members(set), (std::vector<Entity>{1, 3, 5, 9}));
    // The return values of insert and erase tell whether the set changed.
    EXPECT_FALSE(set.insert(3));
    EXPECT_TRUE(set.erase(3));
    EXPECT_FALSE(set.erase(3));
    EXPECT_FALSE(set.erase(MaxEntities));
    EXPECT_EQ(Members(set), (std::vector<Entity>{1, 5, 9}));
    EXPECT_TRUE(set.contains(9));
    EXPECT_FALSE(set.contains(3));
    EXPECT_EQ(set.count(MaxEntities), 0u);
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(1));
}

// A walk visits the members it began with, whatever the visits add or take away, and the set
// itself holds the changes afterwards.
TEST(EntitySet, AWalkSeesTheMembersItBeganWithWhenAVisitChangesTheSet) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing. It runs once
        // for each visited id.
        void (*change)(EntitySet&, Entity visited);
        // The members expected once the walk is over.
        std::vector<Entity> after;
    };
    const Case cases[] = {
        {"nothing changes", [](EntitySet&, Entity) {}, {2, 4, 6}},
        {"the first visit adds a later id",
         [](EntitySet& s, Entity v) {
             if (v == 2) s.insert(5);
         },
         {2, 4, 5, 6}},
        {"the first visit removes the next member",
         [](EntitySet& s, Entity v) {
             if (v == 2) s.erase(4);
         },
         {2, 6}},
        {"a visit removes itself and adds an earlier id",
         [](EntitySet& s, Entity v) {
             // While 4 is visited, 4 leaves and 1 joins: the walk still goes 2, 4, 6, and the set
             // ends as 1, 2, 6.
             if (v == 4) {
                 s.erase(4);
                 s.insert(1);
             }
         },
         {1, 2, 6}},
        {"a visit clears the set", [](EntitySet& s, Entity v) { if (v == 4) s.clear(); }, {}},
    };
    for (const Case& c : cases) {
        EntitySet set{2, 4, 6};
        std::vector<Entity> visited;
        set.ForEachAsAtStart([&](Entity entity) {
            visited.push_back(entity);
            c.change(set, entity);
        });
        // Ids removed during the walk are still visited, so a visitor can meet one that is no
        // longer a member.
        EXPECT_EQ(visited, (std::vector<Entity>{2, 4, 6})) << c.what;
        EXPECT_EQ(Members(set), c.after) << c.what;
        EXPECT_EQ(std::vector<Entity>(set.Walked().begin(), set.Walked().end()), c.after)
            << c.what << ": after the walk Walked() is the set itself";
    }
}

TEST(EntitySet, AnOpenWalkKeepsItsStartUntilTheLastWalkEndsAndCopiesCarryNoWalk) {
    EntitySet set{1, 2};
    set.BeginWalk();
    set.BeginWalk();
    set.insert(3);
    // Taken while two walks are open. The copy gets the current members 1, 2 and 3, and its
    // Walked() shows them too, as it starts without a walk.
    const EntitySet copy = set;
    EXPECT_EQ(Members(copy), (std::vector<Entity>{1, 2, 3}));
    EXPECT_EQ(std::vector<Entity>(copy.Walked().begin(), copy.Walked().end()), (std::vector<Entity>{1, 2, 3}));
    // One of the two walks is still open, so the view of 1 and 2 has to stay.
    set.EndWalk();
    EXPECT_EQ(std::vector<Entity>(set.Walked().begin(), set.Walked().end()), (std::vector<Entity>{1, 2}));
    set.EndWalk();
    EXPECT_EQ(std::vector<Entity>(set.Walked().begin(), set.Walked().end()), (std::vector<Entity>{1, 2, 3}));
    set.EndWalk(); // one end too many changes nothing
    EXPECT_EQ(set.size(), 3u);
}
