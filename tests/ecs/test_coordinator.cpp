/*
 * Checks how the Coordinator keeps signatures, component records and system membership in step
 * while entities are created, edited, destroyed and reset. Each test builds a GameContext, edits
 * entities through its coordinator and reads the result back from the entity sets of the systems.
 * MemberOf turns those sets into one string of system names, which lets a table of edits be
 * compared with plain text. The later tests cover building an entity in steps, listing ids by
 * signature, and what happens when the pool is full or a record is missing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/engine/GameContext.h"
#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "ecs/Coordinator.h"
#include "transform/TransformSystem.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "render/AnimationSystem.h"
#include "render/CameraSystem.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "render/UISystem.h"
#include "statemachine/StateMachineRecord.h"
#include "statemachine/StateMachineSystem.h"
#include "tilemap/TilemapSystem.h"
#include "tests/ecs/StreamCapture.h"
#include "video/VideoPlayerSystem.h"
#include "video/VideoRecords.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {
// Has to match both SystemCount() and the number of rows in Systems(); nothing ties the two
// together at compile time, so a new system needs a change here and a row there.
constexpr int SystemTotal = 10;

// The systems in registration order, by name.
struct SystemRow {
    // Appears in the MemberOf strings, so the expected texts in the tests must spell it the same
    // way.
    const char* name;
    // Hands back the base class by reference, which is enough to reach the entity set. The lambdas
    // below state their return type because a deduced one would be a copy of the system, and the
    // reference would then outlive it.
    std::function<const System&(const EngineSystems&)> get;
};
const std::vector<SystemRow>& Systems() {
    // Built on the first call and shared afterwards. The getters capture nothing, so the same rows
    // serve whichever EngineSystems they are given.
    static const std::vector<SystemRow> rows = {
        {"TransformSystem", [](const EngineSystems& s) -> const System& { return *s.transformSystem; }},
        {"RenderSystem", [](const EngineSystems& s) -> const System& { return *s.renderSystem; }},
        {"PhysicsSystem", [](const EngineSystems& s) -> const System& { return *s.physicsSystem; }},
        {"AnimationSystem", [](const EngineSystems& s) -> const System& { return *s.animationSystem; }},
        {"UISystem", [](const EngineSystems& s) -> const System& { return *s.uiSystem; }},
        {"AudioSystem", [](const EngineSystems& s) -> const System& { return *s.audioSystem; }},
        {"CameraSystem", [](const EngineSystems& s) -> const System& { return *s.cameraSystem; }},
        {"VideoPlayerSystem", [](const EngineSystems& s) -> const System& { return *s.videoPlayerSystem; }},
        {"StateMachineSystem", [](const EngineSystems& s) -> const System& { return *s.stateMachineSystem; }},
        {"TilemapSystem", [](const EngineSystems& s) -> const System& { return *s.tilemapSystem; }},
    };
    return rows;
}

// Names of the systems whose set holds the entity, in registration order.
std::string MemberOf(const EngineSystems& systems, Entity e) {
    // The space goes in front of every name but the first: an entity in two sets gives
    // "TransformSystem RenderSystem", one in no set gives the empty string.
    std::string names;
    for (const SystemRow& row : Systems())
        if (row.get(systems).entities.count(e)) names += std::string(names.empty() ? "" : " ") + row.name;
    return names;
}

using Edit = std::function<void(Coordinator&, Entity)>;
// Wraps adding a default T in a type-erased Edit, so that one vector can mix component types and
// run them in order.
template <typename T> Edit Add() {
    return [](Coordinator& c, Entity e) { c.AddComponent(e, T{}); };
}
// The counterpart of Add; the entity need not hold a T when the edit runs.
template <typename T> Edit Remove() {
    return [](Coordinator& c, Entity e) { c.RemoveComponent<T>(e); };
}
} // namespace

TEST(Coordinator, NewEntityHasNameAndTransformAndOnlyTheTransformSystem) {
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    EXPECT_EQ(c.SystemCount(), static_cast<std::size_t>(SystemTotal));
    const Entity e = c.CreateEntity();
    EXPECT_EQ(e, 0u);
    // Bit 0 is Name and bit 1 is Transform, the two components that CreateEntity attaches by
    // itself.
    EXPECT_EQ(c.GetSignature(e).value(), 0b11u);
    EXPECT_EQ(MemberOf(game.systems, e), "TransformSystem");
    EXPECT_TRUE(c.IsActive(e));
    EXPECT_EQ(c.GetLayer(e), 16);
    EXPECT_EQ(c.GetComponent<Name>(e).name, "Unnamed Entity");
    EXPECT_EQ(c.GetComponent<Transform>(e).parent, NoEntity);
    EXPECT_EQ(c.GetLivingEntityCount(), 1u);
}

// Membership follows the components present, in each system's required set.
TEST(Coordinator, SystemSetsFollowSignatures) {
    // The edits run in order on a newly created entity, which already has its Name and Transform;
    // members is the exact MemberOf text expected afterwards.
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::string members;
    };
    // Physics needs body and box in either order, and animation needs a renderer as well. Taking
    // the Transform away also keeps a camera out of CameraSystem until the Transform returns. The
    // last case shows that the active flag plays no part in membership.
    const std::vector<Case> cases = {
        {"renderer", {Add<Renderer>()}, "TransformSystem RenderSystem"},
        {"rigid body alone", {Add<Rigidbody2D>()}, "TransformSystem"},
        {"body then box", {Add<Rigidbody2D>(), Add<AABBCollider2D>()}, "TransformSystem PhysicsSystem"},
        {"box then body", {Add<AABBCollider2D>(), Add<Rigidbody2D>()}, "TransformSystem PhysicsSystem"},
        {"body removed", {Add<Rigidbody2D>(), Add<AABBCollider2D>(), Remove<Rigidbody2D>()}, "TransformSystem"},
        {"box removed", {Add<Rigidbody2D>(), Add<AABBCollider2D>(), Remove<AABBCollider2D>()}, "TransformSystem"},
        {"animation alone", {Add<Animation>()}, "TransformSystem"},
        {"animated renderer", {Add<Animation>(), Add<Renderer>()}, "TransformSystem RenderSystem AnimationSystem"},
        {"ui", {Add<UI>()}, "TransformSystem UISystem"},
        {"audio", {Add<AudioSource>()}, "TransformSystem AudioSystem"},
        {"camera", {Add<Camera>()}, "TransformSystem CameraSystem"},
        {"camera without transform", {Remove<Transform>(), Add<Camera>()}, ""},
        {"transform back", {Remove<Transform>(), Add<Camera>(), Add<Transform>()}, "TransformSystem CameraSystem"},
        {"video", {Add<VideoPlayer>()}, "TransformSystem VideoPlayerSystem"},
        {"state machine", {Add<StateMachineComponent>()}, "TransformSystem StateMachineSystem"},
        {"textbox and script need no system", {Add<Textbox>(), Add<ScriptComponent>()}, "TransformSystem"},
        {"removing what is absent", {Remove<Renderer>(), Remove<Camera>()}, "TransformSystem"},
        {"adding twice", {Add<UI>(), Add<UI>()}, "TransformSystem UISystem"},
        {"inactive entity", {Add<UI>(), [](Coordinator& co, Entity e) { co.SetActive(e, false); }},
         "TransformSystem UISystem"},
    };
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    for (const Case& k : cases) {
        // One game serves all cases, so the reset has to empty the sets and free the ids first;
        // otherwise an entity of an earlier case would still be a member.
        c.ResetAll();
        const Entity e = c.CreateEntity();
        for (const Edit& edit : k.edits) edit(c, e);
        EXPECT_EQ(MemberOf(game.systems, e), k.members) << k.what;
    }
}

TEST(Coordinator, SignatureFollowsRequestsEvenWhenTheArrayIgnoresThem) {
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    const Entity e = c.CreateEntity();
    Name second;
    second.name = "Second";
    // The entity already has a Name, so this value is dropped and the first one stays.
    c.AddComponent(e, second);
    EXPECT_EQ(c.GetComponent<Name>(e).name, "Unnamed Entity");
    c.RemoveComponent<UI>(e);
    EXPECT_EQ(c.GetSignature(e).value(), 0b11u);
    c.AddComponent(e, Camera{});
    c.RemoveComponent<Camera>(e);
    // The second removal finds neither record nor bit. The bit has to be cleared rather than
    // flipped, or bit 11 would come back on here.
    c.RemoveComponent<Camera>(e);
    EXPECT_EQ(c.GetSignature(e).value(), 0b11u);
    EXPECT_FALSE(c.HasComponent<Camera>(e));
}

TEST(Coordinator, SetsIterateInAscendingIdOrder) {
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    for (int i = 0; i < 10; ++i) c.CreateEntity();
    // The ids go in out of order so that ascending iteration can't be a side effect of the order
    // of insertion.
    for (Entity e : {Entity{7}, Entity{2}, Entity{9}, Entity{0}, Entity{5}}) c.AddComponent(e, Renderer{});
    // The set is read through RunningGame() instead of game, so this relies on it reaching the
    // context built above. Both calls must reach the same one, since begin and end have to belong
    // to one set.
    const std::vector<Entity> order(RunningGame().systems.renderSystem->entities.begin(), RunningGame().systems.renderSystem->entities.end());
    EXPECT_EQ(order, (std::vector<Entity>{0, 2, 5, 7, 9}));
}

// The loader's way: records attached one by one, the systems told once the entity is finished.
TEST(Coordinator, AnEntityBuiltInOneGoJoinsItsSystemsWhenFinished) {
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    // Unlike CreateEntity, this attaches no Name and no Transform, hence the signature of 0 below.
    const Entity e = c.BeginEntity();
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(c.GetSignature(e).value(), 0u);
    Renderer first;
    first.textureFile = "first";
    // The returned pointer leads to the stored record, not to the argument, as the comparison with
    // Find shows.
    Renderer* stored = c.Attach(e, first);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored, c.Find<Renderer>(e));
    Renderer second;
    second.textureFile = "second";
    EXPECT_EQ(c.Attach(e, std::move(second)), stored); // the first record stays
    EXPECT_EQ(stored->textureFile, "first");
    c.Attach(e, AABBCollider2D{});
    c.Attach(e, Rigidbody2D{});
    // Renderer is bit 2, AABBCollider2D bit 4 and Rigidbody2D bit 5: 4 + 16 + 32 = 52, or
    // 0b110100. Attach updates the signature at once, although no system has been told yet.
    EXPECT_EQ(c.GetSignature(e).value(), 0b110100u);
    EXPECT_EQ(MemberOf(game.systems, e), "") << "no system sees an unfinished entity";
    // This is the step that puts the entity into the sets. TransformSystem is missing from the
    // result because no Transform was attached.
    c.FinishEntity(e);
    EXPECT_EQ(MemberOf(game.systems, e), "RenderSystem PhysicsSystem");
    // An id out of range yields null, so callers have to check the pointer before they use it.
    EXPECT_EQ(c.Attach(NoEntity, Renderer{}), nullptr);
    EXPECT_EQ(c.CreateEntity(), 1u);
    EXPECT_EQ(MemberOf(game.systems, 1), "TransformSystem");
}

// A walk's ids: below the living count, holding every required component, ascending.
TEST(Coordinator, EntitiesWithListsTheLivingIdsThatHoldTheComponents) {
    GameContext game;
    Coordinator& c = game.coordinator;
    for (int i = 0; i < 6; ++i) c.CreateEntity();
    for (Entity e : {Entity{4}, Entity{0}, Entity{2}, Entity{5}}) c.AddComponent(e, ScriptComponent{});
    for (Entity e : {Entity{2}, Entity{3}, Entity{5}}) c.AddComponent(e, Camera{});
    c.DestroyEntity(1); // five living entities: the walk skips the hole at 1 and reaches 5
    struct Case {
        const char* what;
        // An entity qualifies if it holds at least these components; further ones don't exclude
        // it.
        Signature required;
        std::vector<Entity> ids;
    };
    // Scripts sit on 0, 2, 4 and 5, cameras on 2, 3 and 5. Both together leave 2 and 5, as 3 has
    // no script and 0 and 4 have no camera.
    const std::vector<Case> cases = {
        {"scripts", c.SignatureOf<ScriptComponent>(), {0, 2, 4, 5}},
        {"scripts with a camera", c.SignatureOf<ScriptComponent, Camera>(), {2, 5}},
        {"nothing required: every living id", Signature{}, {0, 2, 3, 4, 5}},
        {"what no entity has", c.SignatureOf<VideoPlayer>(), {}},
    };
    std::vector<Entity> ids{99}; // emptied first
    for (const Case& k : cases) {
        // The same vector is passed each time, so results of the previous case must not survive;
        // the last case has to leave it empty.
        c.EntitiesWith(k.required, ids);
        EXPECT_EQ(ids, k.ids) << k.what;
    }
}

TEST(Coordinator, DestroyAndResetAll) {
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    for (int i = 0; i < 3; ++i) c.CreateEntity();
    c.AddComponent(1, Renderer{});
    // Set before the destruction to show at the end that a layer outlives both DestroyEntity and
    // ResetAll.
    c.SetLayer(1, 5);
    c.DestroyEntity(1);
    EXPECT_EQ(MemberOf(game.systems, 1), "");
    EXPECT_FALSE(c.HasComponent<Name>(1));
    EXPECT_FALSE(c.HasComponent<Renderer>(1));
    EXPECT_EQ(c.GetLivingEntityCount(), 2u);
    // Id 1 was destroyed in this same frame, so a new id is used before it is.
    EXPECT_EQ(c.CreateEntity(), 3u);

    // Gives the reset a system set and a component array with something in them to empty.
    c.AddComponent(0, Camera{});
    c.ResetAll();
    for (const SystemRow& row : Systems()) EXPECT_TRUE(row.get(game.systems).entities.empty()) << row.name;
    EXPECT_EQ(c.GetComponentArray<Name>()->Size(), 0u);
    EXPECT_EQ(c.GetComponentArray<Camera>()->Size(), 0u);
    EXPECT_EQ(c.GetLivingEntityCount(), 0u);
    // After a reset the ids count from 0 again, whatever was destroyed before.
    EXPECT_EQ(c.CreateEntity(), 0u);
    EXPECT_EQ(c.GetLayer(1), 5);
}

TEST(Coordinator, ExhaustedPoolAndMissingRecordsAreReportedWithoutDamage) {
    GameContext game; // the coordinator with the engine's nine systems
    Coordinator& c = game.coordinator;
    // Fills the pool to its default limit, ids 0 to 1999; the refusal below depends on no id being
    // left.
    for (Entity e = 0; e < MaxEntities; ++e) ASSERT_EQ(c.CreateEntity(), e);
    // Marks the last record, so that a refused creation which overwrote it would be noticed.
    c.GetComponent<Name>(1999).name = "Last";
    {
        // The inner scope ends the capture, which gives std::cerr its own buffer back before the
        // checks that follow.
        StreamCapture err(std::cerr);
        EXPECT_EQ(c.CreateEntity(), NoEntity);
        EXPECT_NE(err.Text().find("[EntityManager]"), std::string::npos) << err.Text();
    }
    EXPECT_EQ(c.GetLivingEntityCount(), MaxEntities);
    EXPECT_EQ(c.GetComponentArray<Name>()->Size(), MaxEntities);
    EXPECT_EQ(c.GetComponent<Name>(1999).name, "Last");

    {
        StreamCapture err(std::cerr);
        Renderer& missing = c.GetComponent<Renderer>(12);
        // Writing to the record handed out for a missing component must not create one: entity 12
        // still has no Renderer and an unchanged signature below.
        missing.sortingLayer = 9;
        EXPECT_NE(err.Text().find("entity 12"), std::string::npos) << err.Text();
        EXPECT_NE(err.Text().find("Renderer"), std::string::npos) << err.Text();
        Transform& outside = c.GetComponent<Transform>(NoEntity);
        // An id out of range must not fall back to the live Transform of entity 0, or a stray
        // write would move that entity.
        EXPECT_NE(&outside, &c.GetComponent<Transform>(0));
    }
    EXPECT_FALSE(c.HasComponent<Renderer>(12));
    EXPECT_EQ(c.Find<Renderer>(12), nullptr);
    EXPECT_EQ(c.GetSignature(12).value(), 0b11u);

    c.DestroyEntity(40);
    // With every other id taken, the id destroyed a moment ago is reused without waiting for a new
    // frame, and its Name starts from the default again.
    EXPECT_EQ(c.CreateEntity(), 40u);
    EXPECT_EQ(c.GetComponent<Name>(40).name, "Unnamed Entity");
}
