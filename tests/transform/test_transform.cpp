/*
 * Checks how TransformSystem builds model matrices, links children to parents and carries bodies,
 * boxes and cameras along. A test makes entities, fills in their fields and calls Init, which
 * resolves parent uuids and builds the start matrices. Each Update then stands for one frame: it
 * rebuilds the dirty transforms and marks the children of a rebuilt parent. Several expectations
 * depend on the order in which entities are visited, so the order of the Make calls matters.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "app/engine/GameContext.h"
#include "ecs/Coordinator.h"
#include "physics/LayerTable.h"
#include "transform/TransformSystem.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"
#include "scene/SceneLoader.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// The w of 1 lets the matrix's translation take part. Applied to (0, 0, 0), this gives the place
// where the matrix puts the entity's origin.
vec3 Apply(const mat4& m, vec3 p) {
    const vec4 r = m * vec4{p.x, p.y, p.z, 1.0f};
    return {r.x, r.y, r.z};
}

// The tolerance absorbs the rounding that sines and cosines leave in rotated matrices.
void ExpectNear(vec3 actual, vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
    EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

class Transforms : public ::testing::Test {
protected:
    // Registers the uuid in transformIdentities by hand, because that is where Init looks up
    // parentUUID. A parentUuid of 0 means a root. A parent may be made after its child, as long as
    // both exist before Init.
    Entity Make(std::uint32_t uuid, std::uint32_t parentUuid = 0) {
        const Entity e = c.CreateEntity();
        Transform& t = T(e);
        t.uuid = uuid;
        t.parentUUID = parentUuid;
        c.transformIdentities[uuid] = e;
        return e;
    }
    Transform& T(Entity e) { return c.GetComponent<Transform>(e); }

    // Members are initialised in the order they are declared, so the context must stay above the
    // two references taken after it.
    GameContext game; // fresh for every test
    Coordinator& c = game.coordinator;
    TransformSystem& system = *RunningGame().systems.transformSystem;
};

} // namespace

TEST_F(Transforms, RootAndChildMatrices) {
    const Entity root = Make(501);
    T(root).position = {100, 50, 0};
    T(root).rotation = {45, 30, 90};
    T(root).scale = {10, 20, 1};
    const Entity child = Make(502, 501);
    T(child).localPosition = {5, 0, 0};
    T(child).localScale = {123, 7, 1};
    // These values differ from anything the parent could give, so the checks can tell whether a
    // matrix came from the world fields or from the local ones.
    T(child).position = {-9, -9, -9};

    system.Init();
    EXPECT_EQ(T(child).parent, root);
    ASSERT_EQ(T(root).children, std::vector<Entity>{child});
    EXPECT_TRUE(T(child).dirty);
    {
        SCOPED_TRACE("start matrices come from the world fields");
        ExpectNear(Apply(T(child).model, {0, 0, 0}), {-9, -9, -9});
    }

    system.Update();
    // The root scales (1, 0, 0) to 10 units and the 90 degree turn points it along y, so (100, 50)
    // becomes (100, 60). The child's local x of 5 becomes 50 in the same way, which gives (100,
    // 100).
    ExpectNear(Apply(T(root).model, {1, 0, 0}), {100, 60, 0});
    EXPECT_EQ(T(root).model, LocalMatrix({100, 50, 0}, {0, 0, 90}, {10, 20, 1})) << "x and y rotations are ignored";
    ExpectNear(Apply(T(child).model, {0, 0, 0}), {100, 100, 0});
    EXPECT_EQ(T(child).position, (vec3{-9, -9, -9})) << "a child's world fields are not derived";
    EXPECT_FALSE(T(root).dirty);
    EXPECT_FALSE(T(child).dirty);
}

// A parent lookup can fail in three ways: the uuid is not registered, it leads to an id that is
// not alive, or it leads to a living entity with a different uuid. Init has to clear parentUUID in
// each case, and must not add a child to the wrong entity.
TEST_F(Transforms, UnknownOrStaleParentsBecomeRoots) {
    const Entity orphan = Make(601, 999999);
    RunningGame().coordinator.transformIdentities[777777] = 1500; // left behind by an earlier scene, id not alive now
    const Entity stale = Make(602, 777777);
    const Entity other = Make(603);
    RunningGame().coordinator.transformIdentities[888888] = other; // its entity carries another uuid now
    const Entity reused = Make(604, 888888);
    system.Init();
    for (Entity e : {orphan, stale, reused}) {
        EXPECT_EQ(T(e).parentUUID, 0u) << e;
        EXPECT_EQ(T(e).parent, NoEntity) << e;
    }
    EXPECT_TRUE(T(other).children.empty());
}

TEST_F(Transforms, ChildWithLowerIdFollowsOneFrameLate) {
    const Entity child = Make(701, 702);
    const Entity parent = Make(702);
    T(child).localPosition = {1, 0, 0};
    T(child).localScale = {1, 1, 1};
    T(parent).scale = {1, 1, 1};
    system.Init();
    system.Update();
    // The child is visited before its parent, whose rebuild in the first update marks the child
    // again. This second update settles it, so the move below starts from a clean state.
    system.Update();
    ExpectNear(Apply(T(child).model, {0, 0, 0}), {1, 0, 0});

    system.SetTransformPosition(parent, {10, 0, 0});
    system.Update();
    {
        SCOPED_TRACE("built from the parent's previous matrix");
        ExpectNear(Apply(T(child).model, {0, 0, 0}), {1, 0, 0});
    }
    EXPECT_TRUE(T(child).dirty) << "the parent's rebuild marks it again";
    system.Update();
    ExpectNear(Apply(T(child).model, {0, 0, 0}), {11, 0, 0});
}

// Setting a value equal to the current one must leave the transform clean. Of the three setters,
// only the one for position also marks the entity's camera. The updates in between clear the dirty
// flag, so each check sees only its own setter's effect.
TEST_F(Transforms, SettersMarkOnlyRealChanges) {
    const Entity e = Make(801);
    Camera camera;
    c.AddComponent(e, camera);
    system.Init();
    system.Update();

    system.SetTransformPosition(e, T(e).position);
    system.SetTransformRotation(e, T(e).rotation);
    system.SetTransformScale(e, T(e).scale);
    EXPECT_FALSE(T(e).dirty);
    EXPECT_FALSE(c.GetComponent<Camera>(e).viewDirty);

    system.SetTransformRotation(e, {0, 0, 30});
    EXPECT_TRUE(T(e).dirty);
    EXPECT_FALSE(c.GetComponent<Camera>(e).viewDirty);
    system.Update();
    system.SetTransformScale(e, {2, 2, 2});
    EXPECT_TRUE(T(e).dirty);
    system.Update();
    system.SetTransformPosition(e, {3, 4, 0});
    EXPECT_TRUE(T(e).dirty);
    EXPECT_TRUE(c.GetComponent<Camera>(e).viewDirty);
    EXPECT_EQ(T(e).position, (vec3{3, 4, 0}));

    // Unknown entities are ignored.
    system.SetTransformPosition(MaxEntities + 5, {1, 1, 1});
}

TEST_F(Transforms, BodiesAndBoxesAreCarried) {
    const Entity e = Make(901);
    T(e).position = {110, 60, 0};
    AABBCollider2D box;
    // The measures agree with each other and with the entity's position: (110, 60) plus the offset
    // (10, 10) is the centre (120, 70), and the corners lie 20 units from it.
    box.min = {100, 50};
    box.max = {140, 90};
    box.size = {40, 40};
    box.center = {120, 70};
    box.offset = {10, 10};
    c.AddComponent(e, box);
    c.AddComponent(e, Rigidbody2D{});
    c.AddComponent(e, Renderer{});
    system.Init();
    system.Update();
    // First update: the body jumps from (0, 0) to the position, so the box follows pos + offset.
    EXPECT_EQ(c.GetComponent<Rigidbody2D>(e).pos, (vec2{110, 60}));
    EXPECT_EQ(c.GetComponent<AABBCollider2D>(e).center, (vec2{120, 70}));
    EXPECT_TRUE(c.GetComponent<Renderer>(e).transformChanged);

    system.SetTransformPosition(e, {200, 0, 0});
    system.Update();
    const AABBCollider2D& moved = c.GetComponent<AABBCollider2D>(e);
    EXPECT_EQ(c.GetComponent<Rigidbody2D>(e).prevPos, (vec2{110, 60}));
    // The new position (200, 0) plus the offset (10, 10) gives the centre, and half the size of 40
    // on each side gives the corners.
    EXPECT_EQ(moved.center, (vec2{210, 10}));
    EXPECT_EQ(moved.min, (vec2{190, -10}));
    EXPECT_EQ(moved.max, (vec2{230, 30}));

    // Unmoved but dirty: the measures are re-derived from the corners the physics left.
    AABBCollider2D& edited = c.GetComponent<AABBCollider2D>(e);
    edited.min = {195, -5};
    edited.max = {215, 15};
    // Turning by one degree makes the transform dirty without moving it, so the box is measured
    // and not carried. The corners give a size of 20 and the centre (205, 5), which is (5, 5) away
    // from the position.
    system.SetTransformRotation(e, {0, 0, 1});
    system.Update();
    EXPECT_EQ(edited.size, (vec2{20, 20}));
    EXPECT_EQ(edited.center, (vec2{205, 5}));
    EXPECT_EQ(edited.offset, (vec2{5, 5}));

    // A box the collider update moved this frame is left alone, and the flag clears once clean.
    edited.boundsUpdated = true;
    system.SetTransformPosition(e, {300, 0, 0});
    system.Update();
    EXPECT_EQ(edited.center, (vec2{205, 5}));
    // Nothing has made the transform dirty since the last update, so this one only has to clear
    // the flag.
    edited.boundsUpdated = true;
    system.Update();
    EXPECT_FALSE(edited.boundsUpdated);
}

TEST_F(Transforms, LoopingParentChainsTerminate) {
    const Entity self = Make(1001, 1001);
    const Entity a = Make(1002, 1003);
    const Entity b = Make(1003, 1002);
    for (Entity e : {self, a, b}) {
        T(e).position = {1, 0, 0};
        T(e).scale = {1, 1, 1};
        T(e).localPosition = {1, 0, 0};
        T(e).localScale = {1, 1, 1};
    }
    StreamCapture errors(std::cerr);
    system.Init();
    // The entity that is its own parent was made first, so it has id 0 in the fresh context, and
    // the warning printed by Init has to name it.
    EXPECT_NE(errors.Text().find("Entity 0"), std::string::npos) << errors.Text();
    EXPECT_NE(errors.Text().find("loops"), std::string::npos);

    system.Update();
    // Each builds on its own (or the loop's) previous matrix: the offsets add up once per update.
    ExpectNear(Apply(T(self).model, {0, 0, 0}), {2, 0, 0});
    system.Update();
    {
        SCOPED_TRACE("self-parenting leaves it clean after its rebuild");
        ExpectNear(Apply(T(self).model, {0, 0, 0}), {2, 0, 0});
    }
    EXPECT_FALSE(T(self).dirty);
    // Rebuilding either one marks the other, so at least one is dirty after any update. Which one
    // it is depends on the visiting order, so the test accepts both.
    EXPECT_TRUE(T(a).dirty || T(b).dirty) << "a two-entity loop keeps marking itself";
}
