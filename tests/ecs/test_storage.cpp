/*
 * Checks the storage beneath the Coordinator one layer at a time: the id pool, the signature bits,
 * the packed component arrays, the manager that owns an array for each registered type, and the
 * uuid table. Tables of steps drive the pool and the arrays, and ExpectConsistent then compares
 * the mapping between slots and entities in both directions. Error paths are checked through the
 * text written to std::cerr, which StreamCapture collects until its scope ends.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ecs/ComponentArray.h"
#include "ecs/ComponentManager.h"
#include "ecs/Components.h"
#include "ecs/EntityManager.h"
#include "ecs/UuidTable.h"
#include "render/RenderRecords.h"
#include "tests/ecs/StreamCapture.h"

using namespace vesk;

namespace {
// Ids handed out by a fresh pool after a script of creates (+1) and destroys (the id).
struct IdScript {
    const char* what;
    std::vector<long> steps; // -1: create; n >= 0: destroy n
    // One entry for each create; destroys add nothing.
    std::vector<Entity> created;
};

// Works on the caller's pool, so its state can still be examined afterwards. The steps -1, -1, 0,
// -1 create 0 and 1, destroy 0 and create 2, which gives 0, 1, 2.
std::vector<Entity> RunScript(EntityManager& pool, const std::vector<long>& steps) {
    std::vector<Entity> created;
    for (long step : steps) {
        if (step < 0)
            created.push_back(pool.CreateEntity());
        else
            pool.DestroyEntity(static_cast<Entity>(step));
    }
    return created;
}

// Entity 5 gives "Script5", so the content of a record shows whose it is even after it has moved
// to another slot.
std::string Label(Entity e) {
    std::string label = "Script";
    label.append(std::to_string(e));
    return label;
}

// Returns void because ASSERT_EQ requires it. A failed assertion leaves only this function, and
// the calling test carries on.
void FillPool(EntityManager& pool) {
    for (Entity e = 0; e < MaxEntities; ++e) ASSERT_EQ(pool.CreateEntity(), e);
}

// Every live slot maps back to itself and no other slot or entity claims one.
template <typename T> void ExpectConsistent(const ComponentArray<T>& array) {
    for (std::size_t slot = 0; slot < array.Size(); ++slot) {
        const Entity owner = array.EntityAt(slot);
        // Stops here because a slot without an owner would make the lookup on the next line
        // meaningless.
        ASSERT_NE(owner, NoEntity) << "slot " << slot;
        EXPECT_EQ(array.SlotOf(owner), slot);
    }
    std::size_t owned = 0;
    // Counts from the entity side: an id that still claimed a slot after its removal would push
    // the sum above Size().
    for (Entity e = 0; e < MaxEntities; ++e) owned += array.HasData(e);
    EXPECT_EQ(owned, array.Size());
}
} // namespace

TEST(EntityManager, IdsAreRecycledFirstInFirstOut) {
    // No frame begins in these scripts, so the destroyed 1 stays behind the unused 3. In the last
    // one 5 and 1 were never created; destroying them must not disturb the order, and the next id
    // is still 1.
    const std::vector<IdScript> scripts = {
        {"fresh pool counts up", {-1, -1, -1}, {0, 1, 2}},
        {"a destroyed id waits behind every free id", {-1, -1, -1, 1, -1}, {0, 1, 2, 3}},
        {"destroying a free id changes nothing", {-1, 5, 1, -1}, {0, 1}},
    };
    for (const IdScript& s : scripts) {
        EntityManager pool;
        EXPECT_EQ(RunScript(pool, s.steps), s.created) << s.what;
    }
}

TEST(EntityManager, FullPoolReportsAndKeepsTheQueue) {
    EntityManager pool;
    FillPool(pool);
    // Starts after the pool is full, so the text can only come from the calls that follow.
    StreamCapture err(std::cerr);
    EXPECT_EQ(pool.CreateEntity(), NoEntity);
    EXPECT_NE(err.Text().find("[EntityManager]"), std::string::npos) << err.Text();
    EXPECT_NE(err.Text().find("2000"), std::string::npos) << err.Text();
    EXPECT_EQ(pool.GetLivingEntityCount(), MaxEntities);

    // Destroyed ids come back in destruction order, each exactly once.
    pool.DestroyEntity(7);
    pool.DestroyEntity(3);
    // Id 7 is already free, so this has no effect. Counted twice, it would lower the living count
    // to 1997 and hand out 7 two times.
    pool.DestroyEntity(7);
    EXPECT_EQ(pool.GetLivingEntityCount(), MaxEntities - 2);
    EXPECT_EQ(pool.CreateEntity(), 7u);
    EXPECT_EQ(pool.CreateEntity(), 3u);
    // Two ids were freed and two were taken, so the pool is full again.
    EXPECT_EQ(pool.CreateEntity(), NoEntity);
}

TEST(EntityManager, FlagsLayersAndReset) {
    EntityManager pool;
    // An id that was never created can be queried: it is inactive and has the default layer.
    EXPECT_FALSE(pool.IsActive(0));
    EXPECT_EQ(pool.GetLayer(0), 16);
    const Entity a = pool.CreateEntity();
    const Entity b = pool.CreateEntity();
    EXPECT_TRUE(pool.IsActive(a));
    pool.SetLayer(a, 3);
    Signature s;
    s.set(4);
    pool.SetSignature(a, s);
    pool.SetSignature(b, s);
    // The entity stays alive with its signature; only the active flag changes.
    pool.SetActive(b, false);
    EXPECT_FALSE(pool.IsActive(b));

    // Destroying clears the signature and the active bit, not the layer.
    pool.DestroyEntity(a);
    EXPECT_TRUE(pool.GetSignature(a).none());
    EXPECT_FALSE(pool.IsActive(a));
    EXPECT_EQ(pool.GetLayer(a), 3);

    // Copied after a was destroyed and before the reset, so it holds b as its one living entity.
    const EntityManager before = pool;
    pool.ResetEntities();
    EXPECT_EQ(pool.GetLivingEntityCount(), 0u);
    EXPECT_TRUE(pool.GetSignature(b).none());
    EXPECT_EQ(pool.GetLayer(a), 3);
    EXPECT_EQ(pool.GetLayer(b), 16);
    // The ids restart in counting order, although 0 had been destroyed earlier and 1 was ended by
    // the reset.
    EXPECT_EQ(pool.CreateEntity(), 0u);
    EXPECT_EQ(pool.CreateEntity(), 1u);
    EXPECT_EQ(pool.CreateEntity(), 2u);
    // A snapshot is a value: the reset did not reach it.
    EXPECT_EQ(before.GetLivingEntityCount(), 1u);
    EXPECT_EQ(before.GetSignature(b), s);
}

TEST(Signature, PositionsBeyond31Throw) {
    struct Case {
        std::size_t pos;
        bool throws;
    };
    // 31 is the last valid position, and 32 is the first that throws. 255 is what GetComponentType
    // returns for an unregistered type, so using that result as a bit throws instead of touching
    // another component.
    for (const Case c : {Case{0, false}, Case{31, false}, Case{32, true}, Case{255, true}}) {
        Signature s;
        if (!c.throws) {
            s.set(c.pos);
            EXPECT_TRUE(s.test(c.pos));
            EXPECT_EQ(s.value(), 1u << c.pos);
            continue;
        }
        // The plus turns each lambda into a function pointer. Every lambda has a type of its own,
        // and the list needs one common type.
        for (auto op : {+[](Signature& x, std::size_t p) { x.set(p); }, +[](Signature& x, std::size_t p) { x.test(p); },
                        +[](Signature& x, std::size_t p) { x.reset(p); }}) {
            try {
                op(s, c.pos);
                ADD_FAILURE() << "no throw at " << c.pos;
            } catch (const std::out_of_range& e) {
                // The text is compared exactly, so rewording the message breaks this test.
                EXPECT_STREQ(e.what(), "invalid bitset position");
            }
        }
    }
}

TEST(ComponentArray, RemovalMovesTheLastRecordIntoTheHole) {
    struct Case {
        const char* what;
        std::vector<Entity> inserted;
        std::vector<Entity> removed;
        std::vector<Entity> slots; // owner of each live slot afterwards
    };
    // In the first case 5 leaves slot 0 and the last record, that of 9, moves there: 9, 7.
    // Removing the last slot moves nothing, and an absent, out of range or already removed entity
    // changes nothing.
    const std::vector<Case> cases = {
        {"middle-of-three from the front", {5, 7, 9}, {5}, {9, 7}},
        {"the last slot", {5, 7, 9}, {9}, {5, 7}},
        {"absent entity", {5, 7}, {6, 2000, 4000}, {5, 7}},
        {"the only record", {5}, {5}, {}},
        {"twice", {5, 7, 9}, {7, 7}, {5, 9}},
        {"all, then again", {1, 2, 3}, {1, 2, 3, 1}, {}},
    };
    for (const Case& c : cases) {
        auto array = std::make_unique<ComponentArray<ScriptComponent>>();
        for (Entity e : c.inserted) array->InsertData(e, ScriptComponent{Label(e)});
        for (Entity e : c.removed) array->RemoveData(e);
        ASSERT_EQ(array->Size(), c.slots.size()) << c.what;
        for (std::size_t slot = 0; slot < c.slots.size(); ++slot) {
            EXPECT_EQ(array->EntityAt(slot), c.slots[slot]) << c.what;
            // The record has to move along with its owner; checking EntityAt alone would miss a
            // slot whose data stayed behind.
            EXPECT_EQ(array->AtSlot(slot).className, Label(c.slots[slot])) << c.what;
        }
        ExpectConsistent(*array);
    }
}

TEST(ComponentArray, InsertKeepsTheFirstValueAndLookupsChangeNothing) {
    auto array = std::make_unique<ComponentArray<ScriptComponent>>();
    array->InsertData(4, {"First"});
    // Entity 4 already has a record, so this value is dropped, as is the one for NoEntity below.
    // Code that wants to change a record has to write through GetData or TryGetData.
    array->InsertData(4, {"Second"});
    array->InsertData(NoEntity, {"Out of range"});
    ASSERT_EQ(array->Size(), 1u);
    EXPECT_EQ(array->GetData(4).className, "First");

    const auto missing = array->TryGetData(5);
    EXPECT_FALSE(missing.present);
    // The pointer is null when present is false, so either can serve as the check.
    EXPECT_EQ(missing.component, nullptr);
    const auto found = array->TryGetData(4);
    EXPECT_TRUE(found.present);
    // The pointer leads into the array itself. Since a removal moves the last record into the
    // hole, the same address may later hold another entity's data.
    EXPECT_EQ(found.component, &array->AtSlot(0));
    EXPECT_EQ(array->Size(), 1u);
    EXPECT_FALSE(array->HasData(5));
    ExpectConsistent(*array);
}

TEST(ComponentArray, GetDataWithoutARecordReportsAndHandsOutNoLiveRecord) {
    auto array = std::make_unique<ComponentArray<ScriptComponent>>();
    array->InsertData(0, {"Zero"});
    array->InsertData(1, {"One"});
    // An unused low id, the last id of the default limit and a value out of range all take the
    // same path.
    for (Entity missing : {Entity{2}, Entity{1999}, NoEntity}) {
        // A new capture in each pass, so a message from an earlier id can't satisfy the checks.
        StreamCapture err(std::cerr);
        ScriptComponent& record = array->GetData(missing);
        EXPECT_NE(err.Text().find("entity " + std::to_string(missing)), std::string::npos) << err.Text();
        EXPECT_NE(err.Text().find("ScriptComponent"), std::string::npos) << err.Text();
        // The passes write to the record they get, so from the second pass on this fails unless it
        // is reset to its default before it is handed out.
        EXPECT_EQ(record.className, "") << "a fresh default, not a leftover";
        record.className = "scribbled";
        // The write above must not have reached a live record, least of all the one in slot 0.
        EXPECT_EQ(array->GetData(0).className, "Zero");
        EXPECT_EQ(array->GetData(1).className, "One");
        EXPECT_EQ(array->Size(), 2u);
        EXPECT_FALSE(array->HasData(missing));
    }
    ExpectConsistent(*array);
}

TEST(ComponentArray, ClearRestoresDefaultsEverywhere) {
    auto array = std::make_unique<ComponentArray<Animation>>();
    Animation changed;
    changed.numFrames = 3;
    // Entity 3 goes to slot 0 and 8 to slot 1; removing 3 then moves the record of 8 to slot 0.
    for (Entity e : {Entity{3}, Entity{8}}) array->InsertData(e, changed);
    array->RemoveData(3); // leaves a stale copy in slot 1
    IComponentArray& base = *array;
    // Called through the interface, which doesn't need to know the component type.
    base.Clear();
    EXPECT_EQ(array->Size(), 0u);
    EXPECT_FALSE(array->HasData(8));
    // Goes up to Capacity() rather than Size(), because the stale copy lies beyond the live slots.
    // 25 is the default of numFrames, against the 3 stored above.
    for (std::size_t slot = 0; slot < array->Capacity(); ++slot) ASSERT_EQ(array->AtSlot(slot).numFrames, 25u) << slot;
    array->InsertData(8, changed);
    // The first record after a clear takes slot 0 again.
    EXPECT_EQ(array->EntityAt(0), 8u);
    ExpectConsistent(*array);
}

TEST(ComponentManager, RegistrationIdsAndUnregisteredTypes) {
    ComponentManager manager;
    manager.RegisterComponentType<Name>();
    manager.RegisterComponentType<Camera>();
    EXPECT_EQ(manager.GetComponentType<Name>(), 0);
    EXPECT_EQ(manager.GetComponentType<Camera>(), 1);
    const std::unordered_map<std::string, ComponentType> expected = {{"Name", 0}, {"Camera", 1}};
    EXPECT_EQ(manager.ComponentTypes(), expected);

    StreamCapture err(std::cerr);
    // Stands for no component type; registered types count up from 0.
    EXPECT_EQ(manager.GetComponentType<UI>(), 255);
    // Adding a type without an array stores nothing; the lookups below find no UI, and the capture
    // holds the report.
    manager.AddComponent(3, UI{});
    EXPECT_FALSE(manager.TryGetComponent<UI>(3).present);
    EXPECT_FALSE(manager.HasComponent<UI>(3));
    EXPECT_NE(err.Text().find("not registered: UI"), std::string::npos) << err.Text();

    // Destroying an entity removes it from every array.
    manager.AddComponent(3, Name{"Three", "", ""});
    manager.AddComponent(3, Camera{});
    manager.AddComponent(4, Name{"Four", "", ""});
    manager.EntityDestroyed(3);
    EXPECT_FALSE(manager.HasComponent<Name>(3));
    EXPECT_FALSE(manager.HasComponent<Camera>(3));
    // Entity 4 lay behind 3 in the Name array, so its record was moved by the destruction and has
    // to be found in its new slot.
    EXPECT_EQ(manager.GetComponent<Name>(4).name, "Four");
    manager.ClearAll();
    EXPECT_FALSE(manager.HasComponent<Name>(4));
}

// The transform identity table keeps every uuid it is given, past its first capacity too, and a
// clear leaves nothing behind.
TEST(UuidTable, KeepsEveryEntryThroughGrowthAndClear) {
    UuidTable table;
    // A lookup in an empty table gives end(), while at() throws.
    EXPECT_EQ(table.find(7), table.end());
    EXPECT_THROW(table.at(7), std::out_of_range);
    // Uuids in the engine's range, 0 and the largest value, entities past the id range included.
    std::vector<std::uint32_t> uuids{0u, 0xFFFFFFFFu};
    for (std::uint32_t i = 0; i < 5000; ++i) uuids.push_back(11610000u + i * 7u);
    for (std::size_t i = 0; i < uuids.size(); ++i) table[uuids[i]] = static_cast<Entity>(i);
    table[uuids[3]] = 9999; // a later entry for a uuid replaces the earlier
    // Replacing the entity of a known uuid adds no entry, so the size stays at 5002.
    ASSERT_EQ(table.size(), uuids.size());
    for (std::size_t i = 0; i < uuids.size(); ++i) {
        ASSERT_TRUE(table.contains(uuids[i])) << uuids[i];
        // Index 3 is uuid 11610007, the one written a second time with 9999; each other uuid still
        // gives its own index.
        EXPECT_EQ(table.at(uuids[i]), i == 3 ? 9999u : static_cast<Entity>(i)) << uuids[i];
        EXPECT_EQ(table.find(uuids[i])->first, uuids[i]);
    }
    // Lies between the stored 11610000 and 11610007, so a near neighbour must not count as a
    // match.
    EXPECT_FALSE(table.contains(11610001u));
    table.clear();
    EXPECT_TRUE(table.empty());
    for (std::uint32_t uuid : uuids) ASSERT_FALSE(table.contains(uuid)) << uuid;
    // The table can be filled again right after a clear.
    table[5] = 1;
    EXPECT_EQ(table.at(5), 1u);
}
