/*
 * Checks the calls C# scripts make into the engine from both sides: what a probe script reads
 * back, and what the components, graphics and run state hold afterwards. Most tests make a
 * scripted entity, start the scripts, set inputs in the probe's fields, run its Init or Update,
 * then compare fields, components and captured log lines. The scene tests write small scene files
 * and step the current scene frame by frame to see when a scene change takes effect. Two tables
 * near the end drive one probe through many calls, whose log is cut into sections by the markers
 * the probe prints. The world, input, graphics and run state are shared through RunningGame() and
 * StartedGraphics(), so some tests put back what they changed.
 */
#include "tests/scripting_api/ScriptApiFixture.h"

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <gmock/gmock.h>

#include "audio/AudioRecords.h"
#include "transform/TransformSystem.h"
#include "input/InputManager.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"
#include "render/CameraSystem.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/InternalCalls.h"
#include "statemachine/StateMachineRecord.h"
#include "video/VideoRecords.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

using testing::HasSubstr;
using testing::Not;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The id a script gets from a search that finds no entity. The reporting test also uses it as an
// id beyond the range of entities.
constexpr std::uint32_t AllBits = 0xFFFFFFFFu;
// What a force call answers when it added no force. The zero is made 64 bits wide before it is
// inverted; inverting a 32-bit zero and widening it would give 0xFFFFFFFF, a different number.
constexpr std::uint64_t NoForce = ~std::uint64_t{0};

// Compares axis by axis with the few-ULP tolerance of EXPECT_FLOAT_EQ, so a failure names the
// axis. It is reported at the line in here, not at the caller's, so look at the values to tell
// which check failed.
void ExpectVec(vec3 actual, vec3 expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}
// The first argument's type picks between the two overloads, which lets callers write the expected
// value as a plain brace list.
void ExpectVec(vec2 actual, vec2 expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
}

} // namespace

// Init covers the log, the window size, the frame rate, the script instances and hiding the
// cursor; Update then shows the cursor again and stops the loop. The two steps are apart so that
// both cursor modes can be seen from outside.
TEST_F(ScriptApiTest, ApplicationCallsReachWindowLoopAndLog) {
    // Has no script, so asking for its script instance must give the probe null, while asking for
    // the probe's own gives the probe itself.
    const Entity plain = World().CreateEntity();
    const Entity probe = MakeScripted("Probes.ApplicationProbe");
    StartScripts();
    SetField<std::uint32_t>(probe, "unscripted", plain);
    // Set to true first, so that the false at the end can only come from the script's call to
    // quit.
    RunningGame().run.isRunning = true;

    CaptureStderr();
    Init(probe);
    const std::string logged = GetCapturedStderr();
    // The escapes are the UTF-8 bytes of an accented French word. They show that a managed string
    // arrives in the log as UTF-8 and not cut or replaced at the first character outside ASCII.
    EXPECT_THAT(logged, HasSubstr("greetings from a script, \xc3\xa9t\xc3\xa9"));

    const WindowSize size = GetWindowSize();
    EXPECT_EQ(Field<std::int32_t>(probe, "width"), size.width);
    EXPECT_EQ(Field<std::int32_t>(probe, "height"), size.height);
    // Without this, a window size of 0 on both sides would pass the two comparisons above.
    EXPECT_GT(size.width, 0);
    EXPECT_EQ(Field<double>(probe, "fps"), 0.0); // no second has been counted yet
    EXPECT_TRUE(Field<bool>(probe, "instanceIsSelf"));
    EXPECT_TRUE(Field<bool>(probe, "otherInstanceIsNull"));
    EXPECT_EQ(glfwGetInputMode(GetWindowHandle(), GLFW_CURSOR), GLFW_CURSOR_HIDDEN);

    Update(probe);
    EXPECT_EQ(glfwGetInputMode(GetWindowHandle(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    EXPECT_FALSE(RunningGame().run.isRunning);
}

// Three entities besides the probe cover the searches: one with a name and a uuid, and two with
// empty names. Init does the work in one go, and the checks then follow its fields in groups:
// searches, component tests, activation and body calls.
TEST_F(ScriptApiTest, EntityCallsFindTestAndActivate) {
    const Entity probe = MakeScripted("Probes.EntityProbe");
    World().GetComponent<Name>(probe).name = "Probe";
    const Entity target = World().CreateEntity();
    World().GetComponent<Name>(target).name = "Target";
    World().GetComponent<Transform>(target).uuid = 11650042;
    World().AddComponent(target, Rigidbody2D{});
    const Entity unnamed = World().CreateEntity();
    World().GetComponent<Name>(unnamed).name = "";
    World().CreateEntity(); // a second empty name must not win over the lower id
    // Reaches the entity made on the line above through its id, which relies on ids being handed
    // out one after the other here.
    World().GetComponent<Name>(unnamed + 1).name = "";
    StartScripts();
    SetField<std::uint32_t>(probe, "other", target);
    SetField<std::int32_t>(probe, "otherUuid", 11650042);

    CaptureStderr();
    Init(probe);
    const std::string err = GetCapturedStderr();
    const std::string& out = err; // the refusals are errors of the log as well

    EXPECT_EQ(Field<std::uint32_t>(probe, "byName"), target);
    EXPECT_EQ(Field<std::uint32_t>(probe, "byEmptyName"), unnamed);
    // A search that fails must answer with all bits set and not with 0, because 0 is the id of a
    // real entity.
    EXPECT_EQ(Field<std::uint32_t>(probe, "byMissingName"), AllBits);
    EXPECT_EQ(Field<std::uint32_t>(probe, "byUuid"), target);
    EXPECT_EQ(Field<std::uint32_t>(probe, "byMissingUuid"), AllBits);

    EXPECT_TRUE(Field<bool>(probe, "hasTransform"));
    EXPECT_FALSE(Field<bool>(probe, "hasBody"));
    EXPECT_TRUE(Field<bool>(probe, "otherHasBody"));
    // The probe has a Name, but Name is not a type scripts can test; neither is an unrelated type.
    EXPECT_FALSE(Field<bool>(probe, "hasName"));
    EXPECT_FALSE(Field<bool>(probe, "hasString"));
    // Counts the refusals by moving one character past each match. Exactly two are expected, for
    // Name and for string: a type scripts can test but the entity lacks, such as the probe's
    // missing body, answers false without this message.
    std::size_t refusals = 0;
    for (std::size_t at = out.find("Can't find component in entity map\n"); at != std::string::npos;
         at = out.find("Can't find component in entity map\n", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2u);

    EXPECT_TRUE(Field<bool>(probe, "otherActiveBefore"));
    EXPECT_FALSE(Field<bool>(probe, "otherActiveAfter"));
    EXPECT_FALSE(World().IsActive(target));

    // A body call on an entity without a body adds nothing and says which call and entity.
    EXPECT_EQ(Field<std::uint64_t>(probe, "forceOnBodyless"), NoForce);
    // A getter with nothing to read answers zero, while the force call before it answers NoForce,
    // since a force id of 0 could be taken for a real one.
    EXPECT_EQ(Field<float>(probe, "massOfBodyless"), 0.0f);
    EXPECT_THAT(err, HasSubstr("Rigidbody2DComponent_AddImpulseForce: entity " + std::to_string(probe) +
                               " has no Rigidbody2D"));
}

// The probe reads the three values before it writes the new ones, so the read fields must hold the
// old numbers and the component the new ones.
TEST_F(ScriptApiTest, TransformCallsReadWorldValuesAndWriteThroughTheSystem) {
    const Entity probe = MakeScripted("Probes.TransformProbe");
    Transform& transform = World().GetComponent<Transform>(probe);
    transform.position = {1, 2, 3};
    transform.rotation = {0, 0, 45};
    transform.scale = {4, 5, 6};
    // Cleared by hand so that the flag found set at the end was set by the script's writes.
    // Without a set flag, the transform system would have no sign that the values changed.
    transform.dirty = false;
    StartScripts();
    SetField(probe, "newPosition", vec3{7, 8, 9});
    SetField(probe, "newRotation", vec3{0, 0, 90});
    SetField(probe, "newScale", vec3{2, 2, 1});

    Init(probe);

    ExpectVec(Field<vec3>(probe, "readPosition"), {1, 2, 3});
    ExpectVec(Field<vec3>(probe, "readRotation"), {0, 0, 45});
    ExpectVec(Field<vec3>(probe, "readScale"), {4, 5, 6});
    const Transform& after = World().GetComponent<Transform>(probe);
    ExpectVec(after.position, {7, 8, 9});
    ExpectVec(after.rotation, {0, 0, 90});
    ExpectVec(after.scale, {2, 2, 1});
    EXPECT_TRUE(after.dirty);
}

// One probe, told by its step field which call to make, and two cameras whose state carries over
// from step to step. The order matters: step 1 needs b in use from step 0, and step 5 needs both a
// in use from step 2 and b as the default from step 4.
TEST_F(ScriptApiTest, CameraCallsSwitchZoomAndFallBack) {
    GraphicsManager& graphics = StartedGraphics();
    const Entity probe = MakeScripted("Probes.CameraProbe");
    const Entity a = World().CreateEntity();
    const Entity b = World().CreateEntity();
    Camera inUse;
    inUse.isMainCamera = true;
    inUse.isActive = true;
    World().AddComponent(a, inUse);
    World().AddComponent(b, Camera{});
    graphics.mainCamera = a;
    // Runs once both cameras exist and a is marked as in use, so the test starts with a active and
    // b idle, which step 0 then turns round.
    RunningGame().systems.cameraSystem->SelectCamerasAtStart();
    StartScripts();
    SetField<std::uint32_t>(probe, "first", a);
    SetField<std::uint32_t>(probe, "second", b);
    SetField(probe, "zoom", 2.5f);
    SetField(probe, "bloom", 3.0f);
    SetField(probe, "builtInPosition", vec2{10, 20});
    auto step = [&](int n) {
        SetField<std::int32_t>(probe, "step", n);
        Update(probe);
    };

    step(0); // activate b
    EXPECT_EQ(graphics.mainCamera, b);
    EXPECT_TRUE(World().GetComponent<Camera>(b).isActive);
    EXPECT_FALSE(World().GetComponent<Camera>(a).isActive);

    step(1); // disabling a camera that is not in use changes nothing
    EXPECT_EQ(graphics.mainCamera, b);

    // Cleared so that the flag checked after the zoom can only come from the zoom call; a zoom
    // that left it clear would not be marked for a new projection.
    World().GetComponent<Camera>(a).projectionDirty = false;
    step(2); // zoom a: a becomes the camera in use first
    EXPECT_EQ(graphics.mainCamera, a);
    EXPECT_FLOAT_EQ(World().GetComponent<Camera>(a).zoom, 2.5f);
    EXPECT_TRUE(World().GetComponent<Camera>(a).projectionDirty);
    // The camera that was in use a moment ago keeps its default zoom: the call zooms the camera it
    // names, after switching to it.
    EXPECT_FLOAT_EQ(World().GetComponent<Camera>(b).zoom, 1.0f);

    step(3);
    EXPECT_FLOAT_EQ(World().GetComponent<Camera>(a).bloomIntensity, 3.0f);

    step(4); // b becomes the default
    EXPECT_EQ(RunningGame().systems.cameraSystem->defaultMainCamera, b);
    EXPECT_TRUE(World().GetComponent<Camera>(b).isMainCamera);
    EXPECT_FALSE(World().GetComponent<Camera>(a).isMainCamera);

    step(5); // disabling a, now in use, falls back to the default
    EXPECT_EQ(graphics.mainCamera, b);

    step(6);
    // Eye and target get the same x and y and stay one unit apart in z, so moving the built-in
    // camera slides its view and does not turn it.
    ExpectVec(graphics.defaultCamera.eye, {10, 20, 1});
    ExpectVec(graphics.defaultCamera.target, {10, 20, 0});

    // The same trick as for a: cleared first, so that the flag shows which camera the zoom of step
    // 7 reached. The zoom of a, still 2.5 from step 2, is the other half of that check.
    World().GetComponent<Camera>(b).projectionDirty = false;
    step(7); // the probe has no Camera: it cannot take over, and the camera in use, b, is zoomed
    EXPECT_EQ(graphics.mainCamera, b);
    EXPECT_FLOAT_EQ(World().GetComponent<Camera>(b).zoom, 5.0f);
    EXPECT_TRUE(World().GetComponent<Camera>(b).projectionDirty);
    EXPECT_FLOAT_EQ(World().GetComponent<Camera>(a).zoom, 2.5f);

    step(8);
    EXPECT_EQ(graphics.mainCamera, b);
    EXPECT_TRUE(World().GetComponent<Camera>(b).isActive);
}

// Two updates with one EndFrame between them. The press arrives before the first, and no release
// is sent, so the second update must still see the key and the button held but no longer newly
// pressed.
TEST_F(ScriptApiTest, InputCallsSeeThisFramesEdgesAndHeldState) {
    InputManager& input = RunningGame().input;
    // Assigning a fresh manager through the reference replaces the shared object's contents, so no
    // key from an earlier test counts. The same is done at the end for the tests that follow.
    input = InputManager{};
    const Entity probe = MakeScripted("Probes.InputProbe");
    StartScripts();
    SetField<std::int32_t>(probe, "key", GLFW_KEY_A);

    RunningGame().input.OnKey(GLFW_KEY_A, GLFW_PRESS);
    RunningGame().input.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    RunningGame().input.OnCursorPosition(12.5, 40.25);
    Update(probe);
    EXPECT_TRUE(Field<bool>(probe, "keyDown"));
    EXPECT_TRUE(Field<bool>(probe, "keyPressed"));
    EXPECT_TRUE(Field<bool>(probe, "mousePressed"));
    EXPECT_TRUE(Field<bool>(probe, "mouseHeld"));
    EXPECT_FLOAT_EQ(Field<float>(probe, "mouseX"), 12.5f);
    EXPECT_FLOAT_EQ(Field<float>(probe, "mouseY"), 40.25f);
    EXPECT_TRUE(Field<bool>(probe, "anyKey"));
    // No gamepad here: not connected, buttons up, the stick at rest and GLFW's failure passed on.
    EXPECT_FALSE(Field<bool>(probe, "gamepadConnected"));
    EXPECT_FALSE(Field<bool>(probe, "gamepadButtonDown"));
    EXPECT_FALSE(Field<bool>(probe, "gamepadButtonPressed"));
    ExpectVec(Field<vec2>(probe, "stick"), {0, 0});
    EXPECT_EQ(Field<std::int32_t>(probe, "stickResult"), GLFW_FALSE);
    // The manager starts out empty, so this entry was made by the script's question about the
    // button: a gamepad button is tracked from the first time it is asked about.
    EXPECT_TRUE(input.gamepadCurrent.count(GLFW_GAMEPAD_BUTTON_A)); // now tracked

    // Ends the frame's edges. The pressed answers and anyKey go back to false, while keyDown and
    // mouseHeld stay true until a release comes.
    input.EndFrame();
    Update(probe);
    EXPECT_TRUE(Field<bool>(probe, "keyDown"));
    EXPECT_FALSE(Field<bool>(probe, "keyPressed"));
    EXPECT_FALSE(Field<bool>(probe, "mousePressed"));
    EXPECT_TRUE(Field<bool>(probe, "mouseHeld"));
    EXPECT_FALSE(Field<bool>(probe, "anyKey"));
    input = InputManager{};
}

// Init reads the fields first, then writes new ones, moves the body and adds forces, partly with
// ids that are already taken. The results are checked in that order.
TEST_F(ScriptApiTest, RigidbodyCallsWriteFieldsMoveTheBodyAndManageForces) {
    const Entity probe = MakeScripted("Probes.BodyProbe");
    World().GetComponent<Transform>(probe).position = {1, 2, 5};
    Rigidbody2D body;
    body.pos = {1, 2};
    body.vel = {0.5f, 0.25f};
    body.mass = 3;
    body.drag = 0.1f;
    body.gravity = 1;
    // Puts the base forces in before the script adds its own, so the first id handed out to the
    // script is 5. Changing the base forces would shift the ids expected below.
    AddBaseForces(body);
    World().AddComponent(probe, body);
    World().AddComponent(probe, AABBCollider2D{});
    StartScripts();
    SetField(probe, "moveTo", vec2{50, 60});

    CaptureStderr();
    Init(probe);
    const std::string out = GetCapturedStderr();

    ExpectVec(Field<vec2>(probe, "position"), {1, 2});
    ExpectVec(Field<vec2>(probe, "velocity"), {0.5f, 0.25f});
    EXPECT_FLOAT_EQ(Field<float>(probe, "mass"), 3);
    EXPECT_FLOAT_EQ(Field<float>(probe, "drag"), 0.1f);
    EXPECT_FLOAT_EQ(Field<float>(probe, "gravity"), 1);
    EXPECT_FALSE(Field<bool>(probe, "isStatic"));
    EXPECT_FALSE(Field<bool>(probe, "isKinematic"));

    // The local body was only the source for the component, so the stored one is looked up again
    // after the script has run.
    const Rigidbody2D& after = World().GetComponent<Rigidbody2D>(probe);
    ExpectVec(after.vel, {3, -4});
    EXPECT_FLOAT_EQ(after.mass, 2.5f);
    EXPECT_FLOAT_EQ(after.drag, 0.25f);
    EXPECT_FLOAT_EQ(after.gravity, 0.5f);
    EXPECT_TRUE(after.isStatic);
    EXPECT_TRUE(after.kinematic);
    // The position call moves the body and its transform together, keeping z.
    ExpectVec(after.pos, {50, 60});
    ExpectVec(World().GetComponent<Transform>(probe).position, {50, 60, 5});

    // Ids the engine chooses run on in sequence, 5, 6 and 7, although the body also holds forces
    // under 42 and 77. A request for an id that is taken answers NoForce and leaves the force
    // already there in place.
    EXPECT_EQ(Field<std::uint64_t>(probe, "impulseId"), 5u);
    EXPECT_EQ(Field<std::uint64_t>(probe, "overTimeId"), 6u);
    EXPECT_EQ(Field<std::uint64_t>(probe, "gravityAgainId"), NoForce);
    EXPECT_EQ(Field<std::uint64_t>(probe, "alwaysId"), 77u);
    EXPECT_EQ(Field<std::uint64_t>(probe, "foreverId"), 42u);
    EXPECT_EQ(Field<std::uint64_t>(probe, "foreverAgainId"), NoForce);
    EXPECT_EQ(Field<std::uint64_t>(probe, "foreverAutoId"), 7u);
    // An ASSERT, because at() on a missing key would throw; the count check stops the test with a
    // clear message first.
    ASSERT_TRUE(after.timedForces.count(42));
    EXPECT_TRUE(after.timedForces.at(42).active);
    EXPECT_TRUE(after.timedForces.at(42).forever);
    ASSERT_TRUE(after.timedForces.count(6));
    EXPECT_FLOAT_EQ(after.timedForces.at(6).duration, 0.5f);
    ASSERT_TRUE(after.alwaysForces.count(77));
    EXPECT_FLOAT_EQ(after.alwaysForces.at(77).magnitude, 3);
    EXPECT_THAT(out, HasSubstr("ERROR: ForceID to be added already exists.\n"));
    EXPECT_THAT(out, HasSubstr("ERROR: ForceID to be activated is invalid.\n"));
}

// The probe reads the box, then overwrites its corners, bounciness and trigger flag. The corners
// it writes, (-1, -2) and (30, 40), would make a box of 31 by 42, so a size still at 10 by 20
// shows that the setters do not derive it.
TEST_F(ScriptApiTest, ColliderCallsReadAndWriteTheBoxFieldsOnly) {
    const Entity probe = MakeScripted("Probes.ColliderProbe");
    AABBCollider2D box;
    box.bounciness = 0.3f;
    box.min = {0, 0};
    box.max = {10, 20};
    box.size = {10, 20};
    World().AddComponent(probe, box);
    StartScripts();

    Init(probe);

    EXPECT_FLOAT_EQ(Field<float>(probe, "bounciness"), 0.3f);
    ExpectVec(Field<vec2>(probe, "min"), {0, 0});
    ExpectVec(Field<vec2>(probe, "max"), {10, 20});
    EXPECT_FLOAT_EQ(Field<float>(probe, "sizeX"), 10);
    EXPECT_FLOAT_EQ(Field<float>(probe, "sizeY"), 20);
    EXPECT_FALSE(Field<bool>(probe, "isTrigger"));
    const AABBCollider2D& after = World().GetComponent<AABBCollider2D>(probe);
    EXPECT_FLOAT_EQ(after.bounciness, 0.75f);
    ExpectVec(after.min, {-1, -2});
    ExpectVec(after.max, {30, 40});
    ExpectVec(after.size, {10, 20}); // the size follows the corners only when the transform system re-derives it
    EXPECT_TRUE(after.isTrigger);
}

// Makes a real quad mesh and watches the first of its vertices while the probe shows, hides and
// retextures the entity. The steps share state: the picture hidden in step 2 must be shown again
// before step 7 can prove anything.
TEST_F(ScriptApiTest, RenderCallsShowHideRetextureAndPick) {
    GraphicsManager& graphics = StartedGraphics();
    // Needed before a mesh can be made here; ReleaseBatches at the end of the test gives the
    // batches back.
    graphics.Init();
    const Entity probe = MakeScripted("Probes.RenderProbe");
    const Entity target = World().CreateEntity();
    const MeshIds ids = graphics.CreateMesh(static_cast<std::int32_t>(MeshKind::Quad), 0);
    ASSERT_NE(ids.meshId, InvalidMeshId);
    Renderer renderer;
    renderer.meshCreated = true;
    renderer.meshId = MeshNumber(ids.meshId);
    renderer.colliderMeshId = MeshNumber(ids.colliderMeshId);
    World().AddComponent(target, renderer);
    const Entity unmade = World().CreateEntity(); // its mesh is not made yet: meshId names nothing of its own
    Renderer notMade;
    // Deliberately the target's own mesh number, with meshCreated left false. A call that trusted
    // the number without looking at the flag would hide the target's quad, and the last check
    // would see visibility 0 where it expects 1.
    notMade.meshId = MeshNumber(ids.meshId);
    World().AddComponent(unmade, notMade);
    StartScripts();
    SetField<std::uint32_t>(probe, "target", target);
    SetField<std::uint32_t>(probe, "unmade", unmade);
    auto step = [&](int n) {
        SetField<std::int32_t>(probe, "step", n);
        Update(probe);
    };
    // Visibility and texture slot are stored per vertex; the first vertex stands for the whole
    // quad. The mesh is looked up again on each use, so no pointer is kept across a script call.
    auto visible = [&] { return graphics.FindMesh(ids.meshId)->vertices.front().visible; };
    auto slot = [&] { return graphics.FindMesh(ids.meshId)->vertices.front().arraySlot; };

    step(0);
    EXPECT_EQ(visible(), 0);
    step(1);
    EXPECT_EQ(visible(), 1);
    step(2); // deactivating the entity hides its mesh as well
    EXPECT_FALSE(World().IsActive(target));
    EXPECT_EQ(visible(), 0);

    // Turned off first so that step 3 has something to turn on, and off again afterwards because
    // the graphics manager is shared.
    graphics.showColliders = false;
    step(3);
    EXPECT_TRUE(graphics.showColliders);
    graphics.showColliders = false;

    step(4); // an identifier that names no texture changes nothing
    EXPECT_EQ(World().GetComponent<Renderer>(target).textureFile, "");
    // A slot of -1 means that no texture is bound to the vertex; the real texture of step 5 must
    // give a slot of 0 or more.
    EXPECT_EQ(slot(), -1);
    step(5);
    EXPECT_EQ(World().GetComponent<Renderer>(target).textureFile, "probe-red-texture");
    EXPECT_GE(slot(), 0);

    step(6); // indices at or past the target count, negative ones included, name nothing
    // A negative index has to be caught as well as one that is too large: both answer with the id
    // that names no entity.
    EXPECT_EQ(Field<std::uint32_t>(probe, "clickedOutOfRange"), AllBits);
    EXPECT_EQ(Field<std::uint32_t>(probe, "clickedNegative"), AllBits);

    // Step 2 left the target inactive and hidden. Activating and showing it again puts its
    // visibility at 1, so that a wrong hide in step 7 would be noticed.
    World().SetActive(target, true);
    step(1);
    step(7); // hiding an entity whose mesh is not made yet leaves every made mesh alone
    EXPECT_FALSE(World().IsActive(unmade));
    EXPECT_EQ(visible(), 1);
    graphics.ReleaseBatches();
}

namespace {

// The stream is a temporary, so the file is closed and complete when the function returns and can
// be loaded at once. A file of the same name from an earlier test is replaced. The entities go
// between the brackets as they are, so callers put the commas between them.
void WriteScene(const std::string& name, const std::string& entities) {
    std::ofstream(ScriptApiEnvironment::GameDir() / "Assets/Scenes" / name) << "{\"Entities\": [" << entities << "]}";
}

// Names are pasted in without escaping, so a quote or a backslash in one would break the JSON. The
// class name must include its namespace, as in Probes.UpdateCounter.
std::string ScriptedEntity(const std::string& name, const std::string& className) {
    return "{\"Active\": true, \"Components\": {\"Name\": {\"name\": \"" + name +
           "\"}, \"Transform\": {\"scale\": {\"x\": 1.0, \"y\": 1.0, \"z\": 1.0}}, \"ScriptComponent\": {\"className\": \"" +
           className + "\"}}}";
}

// An element with fixed place and size. The tests use it for the Loading Bar and Fade entities of
// the loading screen scene, which each test here that loads a scene file writes first.
std::string UiEntity(const std::string& name) {
    return "{\"Active\": true, \"Components\": {\"Name\": {\"name\": \"" + name +
           "\"}, \"UI\": {\"position\": {\"x\": 0.5, \"y\": 0.5, \"z\": 0.0}, \"size\": {\"x\": 0.5, \"y\": 0.1}, "
           "\"scale\": {\"x\": 1, \"y\": 1}}}}";
}

// Goes from id 0 upwards, so the lowest id wins when names repeat. It looks at as many ids as
// there are living entities, so it relies on the living ids having no gaps. NoEntity comes back
// when nothing matches.
Entity FindNamed(const std::string& name) {
    Coordinator& world = RunningGame().coordinator;
    for (Entity e = 0; e < world.GetLivingEntityCount(); ++e)
        if (const Name* n = world.Find<Name>(e); n && n->name == name) return e;
    return NoEntity;
}

} // namespace

TEST_F(ScriptApiTest, ChangeSceneFromUpdateRunsTheNewSceneBeforeReturningAndEndsTheFrame) {
    WriteScene("Loading Screen.scene", UiEntity("Loading Bar") + "," + UiEntity("Fade"));
    // The changer stands before the later script and so updates first. That lets the test tell
    // whether the rest of the old scene's scripts still ran after the change.
    WriteScene("Departure.scene", ScriptedEntity("Changer", "Probes.SceneChanger") + "," +
                                      ScriptedEntity("Later", "Probes.UpdateCounter"));
    WriteScene("Arrival.scene", ScriptedEntity("Arrival", "Probes.SceneArrival"));

    SceneManager& scenes = RunningGame().scenes;
    scenes.LoadScene("../Assets/Scenes/Departure.scene");
    RunningGame().run.engineMode = 1;
    ASSERT_NE(FindNamed("Changer"), NoEntity);

    // Zero fixed steps: only the per-frame part runs, with no physics involved. When Update
    // returns, the new scene must already be in place and the flag that asked for the change
    // cleared.
    scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0); // the changer switches scenes
    const Entity arrival = FindNamed("Arrival");
    ASSERT_NE(arrival, NoEntity);
    EXPECT_EQ(FindNamed("Changer"), NoEntity);
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    EXPECT_EQ(RunningGame().run.engineMode, 1);
    EXPECT_EQ(Field<std::int32_t>(arrival, "initsAtInit"), 1);

    // The results are read from the arrival's fields after one more frame, because the changer and
    // the later script went away with their scene.
    scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0);
    EXPECT_EQ(Field<std::int32_t>(arrival, "seenOnReturn"), 1); // OnInit of the new scene ran inside the call
    EXPECT_EQ(Field<std::int32_t>(arrival, "laterUpdates"), 0); // the old scene's later script never updated

    scenes.ExitCurrentScene();
}

// Loading the second scene ends the first, whose OnExit asks for a third. The request must be
// dropped with a warning: the scene being loaded arrives and the one asked for does not.
TEST_F(ScriptApiTest, OnExitRunsAtTheScenesEndAndCannotChangeTheScene) {
    WriteScene("Loading Screen.scene", UiEntity("Loading Bar") + "," + UiEntity("Fade"));
    WriteScene("Leaving.scene", ScriptedEntity("Leaver", "Probes.ExitSceneChanger"));
    WriteScene("Arrival.scene", ScriptedEntity("Arrival", "Probes.SceneArrival"));
    // This scene has to exist and be loadable; otherwise the absence of Later would only show that
    // its file was missing.
    WriteScene("Departure.scene", ScriptedEntity("Later", "Probes.UpdateCounter"));

    SceneManager& scenes = RunningGame().scenes;
    scenes.LoadScene("../Assets/Scenes/Leaving.scene");
    // Capturing starts after the first load, so the text searched below holds only what was said
    // while one scene ended and the next began.
    testing::internal::CaptureStderr();
    scenes.LoadScene("../Assets/Scenes/Arrival.scene");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(FindNamed("Arrival"), NoEntity);
    EXPECT_EQ(FindNamed("Later"), NoEntity);
    EXPECT_NE(errors.find("[SceneManager] warning: ChangeScene(\"../Assets/Scenes/Departure.scene\") while the scene "
                          "is ending (from OnExit) is ignored"),
              std::string::npos)
        << errors;
    scenes.ExitCurrentScene();
}

// A script that changes the scene and then fails: its object lasts until its own call has
// returned, though its scene ended inside the call, and the failure is named after it.
TEST_F(ScriptApiTest, AScriptThatThrowsAfterChangingTheSceneIsReportedOnceTheNewSceneRuns) {
    WriteScene("Loading Screen.scene", UiEntity("Loading Bar") + "," + UiEntity("Fade"));
    WriteScene("Departure.scene", ScriptedEntity("Changer", "Probes.ThrowingSceneChanger") + "," +
                                      ScriptedEntity("Later", "Probes.UpdateCounter"));
    WriteScene("Arrival.scene", ScriptedEntity("Arrival", "Probes.SceneArrival"));

    SceneManager& scenes = RunningGame().scenes;
    scenes.LoadScene("../Assets/Scenes/Departure.scene");
    RunningGame().run.engineMode = 1;
    // The id is kept from before the frame, since the entity is gone afterwards but the error must
    // still name it.
    const Entity changer = FindNamed("Changer");
    ASSERT_NE(changer, NoEntity);

    CaptureStderr();
    scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(FindNamed("Arrival"), NoEntity);
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    EXPECT_NE(errors.find("[ScriptHost] error: Exception in Probes.ThrowingSceneChanger.OnUpdate (entity " +
                          std::to_string(changer) + "): System.InvalidOperationException: thrown after the change"),
              std::string::npos)
        << errors;
    scenes.ExitCurrentScene();
}

// Describes a box of 40 by 40 centred on the given point: x = 500 gives corners at 480 and 520.
// Body, transform and box must agree on the place, so all three come from the same two numbers. A
// trigger is made static as well, and gravity is 0 so that nothing falls. The extra text follows
// the last component directly, so it must be empty or begin with a comma.
std::string BodyEntity(const std::string& name, const std::string& extra, float x, float y, bool trigger) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    return "{\"Active\": true, \"Components\": {\"Name\": {\"name\": \"" + name +
           "\"}, \"Transform\": {\"position\": {\"x\": " + xs + ", \"y\": " + ys +
           ", \"z\": 0.0}, \"scale\": {\"x\": 40.0, \"y\": 40.0, \"z\": 1.0}}, "
           "\"AABBCollider2D\": {\"isTrigger\": " + (trigger ? "true" : "false") +
           ", \"min\": {\"x\": " + std::to_string(x - 20) + ", \"y\": " + std::to_string(y - 20) +
           "}, \"max\": {\"x\": " + std::to_string(x + 20) + ", \"y\": " + std::to_string(y + 20) +
           "}}, \"Rigidbody2D\": {\"pos\": {\"x\": " + xs + ", \"y\": " + ys +
           "}, \"mass\": 1.0, \"gravity\": 0.0, \"static\": " + (trigger ? "true" : "false") + "}" + extra + "}}";
}

// A script that changes the scene from a contact event: the load waits until the physics step has
// finished with the old scene's records, then the frame ends; the new scene's bodies are untouched.
TEST_F(ScriptApiTest, ChangeSceneFromAContactEventLoadsAfterThePhysicsStep) {
    WriteScene("Loading Screen.scene", UiEntity("Loading Bar") + "," + UiEntity("Fade"));
    // The zone covers 480 to 520 on both axes and the visitor 485 to 525, so they overlap from the
    // start and the trigger fires without either having to move.
    WriteScene("BeforeTrigger.scene",
               BodyEntity("Zone", ", \"ScriptComponent\": {\"className\": \"Probes.TriggerSceneChanger\"}", 500, 500, true) +
                   "," + BodyEntity("Visitor", "", 505, 505, false) + "," +
                   ScriptedEntity("Later", "Probes.UpdateCounter"));
    // Marker covers 280 to 320 in x and Other 300 to 340, so they overlap too. If physics ran on
    // them in this frame it could push them apart; a marker still exactly at its file position
    // shows that it did not.
    WriteScene("AfterTrigger.scene", BodyEntity("Marker", "", 300, 200, false) + "," +
                                         BodyEntity("Other", "", 320, 200, false));

    SceneManager& scenes = RunningGame().scenes;
    scenes.LoadScene("../Assets/Scenes/BeforeTrigger.scene");
    RunningGame().run.engineMode = 1;

    // Two steps are asked for, and the contact comes in the first. The second must not run on the
    // bodies of the scene that has just been loaded.
    scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 2); // the zone's trigger fires in the first step
    const Entity marker = FindNamed("Marker");
    ASSERT_NE(marker, NoEntity);
    EXPECT_EQ(FindNamed("Zone"), NoEntity);
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    EXPECT_EQ(RunningGame().run.engineMode, 1);
    const Rigidbody2D& body = RunningGame().coordinator.GetComponent<Rigidbody2D>(marker);
    // Compared exactly, without a tolerance: the numbers come straight from the file, and even a
    // small push would be a failure.
    EXPECT_EQ(body.pos, vec2(300.0f, 200.0f));
    EXPECT_EQ(body.vel, vec2(0.0f, 0.0f));
    EXPECT_EQ(RunningGame().coordinator.GetComponent<Transform>(marker).position, vec3(300.0f, 200.0f, 0.0f));

    scenes.ExitCurrentScene();
}

// Each step makes one call on the element and must also ask for a new layout. The last step works
// on an entity that has text but no UI element.
TEST_F(ScriptApiTest, UICallsWriteTheElementAndAskForALayout) {
    const Entity probe = MakeScripted("Probes.UIProbe");
    const Entity element = World().CreateEntity();
    World().AddComponent(element, UI{});
    World().AddComponent(element, Textbox{});
    const Entity bareText = World().CreateEntity(); // a text box without a UI element
    World().AddComponent(bareText, Textbox{});
    StartScripts();
    SetField<std::uint32_t>(probe, "element", element);
    SetField<std::uint32_t>(probe, "bareText", bareText);
    const UI& ui = World().GetComponent<UI>(element);
    const Textbox& text = World().GetComponent<Textbox>(element);
    // Sets isUpdated to true before the call and expects false after it, because false is what
    // asks for a layout. Setting it anew in each step stops one call from passing on the strength
    // of an earlier one.
    auto step = [&](int n) {
        World().GetComponent<UI>(element).isUpdated = true;
        SetField<std::int32_t>(probe, "step", n);
        Update(probe);
        EXPECT_FALSE(ui.isUpdated) << "step " << n;
    };

    step(0);
    ExpectVec(ui.position, {0.1f, 0.2f, -0.5f});
    step(1);
    ExpectVec(ui.scale, {2, 3});
    step(2);
    ExpectVec(ui.size, {0.4f, 0.05f});
    step(3);
    // The bytes at the end are the UTF-8 form of a star, which shows that text beyond ASCII
    // reaches the text box unchanged.
    EXPECT_EQ(text.text, "Coins: 3 \xe2\x98\x85");
    step(4);
    EXPECT_EQ(text.fontUUID, "some-font");
    step(5);
    ExpectVec(text.color, {0.25f, 0.5f, 1});
    step(6);
    EXPECT_TRUE(text.centerAligned);

    // Does not go through the step helper: that expects the first element to have been marked for
    // a layout, and this call is about the other entity.
    SetField<std::int32_t>(probe, "step", 7);
    Update(probe); // text needs a UI element; the alignment is kept for when one comes
    EXPECT_EQ(World().GetComponent<Textbox>(bareText).text, "");
    EXPECT_TRUE(World().GetComponent<Textbox>(bareText).centerAligned);
}

// One entity starts in the middle of an animation and the other has none. The probe copies the
// first one's record, replaces it, and sets a record on the second, which must then gain the
// component.
TEST_F(ScriptApiTest, AnimationRecordCallsCopyAndReplaceTheWholeState) {
    const Entity probe = MakeScripted("Probes.AnimationProbe");
    const Entity animated = World().CreateEntity();
    Animation running;
    running.currentFrame = 3;
    running.elapsed = 0.07;
    running.isLooping = true;
    World().AddComponent(animated, running);
    const Entity plain = World().CreateEntity();
    StartScripts();
    SetField<std::uint32_t>(probe, "animated", animated);
    SetField<std::uint32_t>(probe, "plain", plain);

    Init(probe);

    EXPECT_EQ(Field<std::uint32_t>(probe, "readFrame"), 3u);
    EXPECT_DOUBLE_EQ(Field<double>(probe, "readElapsed"), 0.07);
    EXPECT_TRUE(Field<bool>(probe, "readLooping"));
    // The numbers now differ from the starting 3 and 0.07, so a call that kept the running frame
    // or its timer would be caught.
    const Animation& replaced = World().GetComponent<Animation>(animated);
    EXPECT_EQ(replaced.currentFrame, 9u); // the running frame and timer are overwritten too
    EXPECT_DOUBLE_EQ(replaced.elapsed, 0.125);
    EXPECT_FLOAT_EQ(replaced.frameWidth, 0.5f);
    EXPECT_TRUE(replaced.playOnce);
    EXPECT_TRUE(replaced.isLooping);

    const Animation* added = World().Find<Animation>(plain);
    // The component was not there before Init, so the pointer is tested before the fields are read
    // through it.
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->spritesPerRow, 4u);
    EXPECT_EQ(added->spritesPerCol, 0u);
    EXPECT_EQ(added->numFrames, 8u);
    EXPECT_DOUBLE_EQ(added->timePerFrame, 0.25);
    EXPECT_TRUE(added->isLooping);
}

TEST_F(ScriptApiTest, ComponentTypesMissingFromTheCoreLibraryAreReportedAndNeverMatch) {
    const Entity probe = MakeScripted("Probes.EntityProbe");
    StartScripts();

    CaptureStderr();
    // Without a library image no type can be found, so each lookup is reported. The two names
    // checked are samples of those reports.
    RegisterComponentTypes(nullptr);
    const std::string registration = GetCapturedStderr();
    EXPECT_THAT(registration, HasSubstr("Could not find component type ScriptCore.Transform \n"));
    EXPECT_THAT(registration, HasSubstr("Could not find component type ScriptCore.VideoPlayer \n"));

    CaptureStderr();
    Init(probe);
    const std::string out = GetCapturedStderr();
    // The probe does have a Transform. The answer is false because the type is no longer known,
    // and the refusal is logged just as for a type scripts cannot test.
    EXPECT_FALSE(Field<bool>(probe, "hasTransform"));
    EXPECT_THAT(out, HasSubstr("Can't find component in entity map\n"));

    // The registered types are shared by the whole process, so the real ones are put back;
    // otherwise component tests in later scripts would keep answering false. The checks above are
    // EXPECTs, which do not leave the test early, so this line is reached even when one fails.
    RegisterComponentTypes(ScriptHost::GetCoreImage());
}

// The video calls reach the player: a pause keeps the frame and the time towards the next one.
TEST_F(ScriptApiTest, VideoCallsPauseAndResumeAPlayerAndRefuseAnEntityWithoutOne) {
    // The player starts out stopped at frame 3 with some time already counted. The probe sets
    // playing on and off, then plays and stops, noting the state after each call.
    const Entity probe = MakeScripted("Probes.VideoProbe");
    const Entity player = World().CreateEntity();
    VideoPlayer video;
    video.currentFrame = 3;
    video.elapsed = 0.01;
    World().AddComponent(player, video);
    const Entity plain = World().CreateEntity();
    StartScripts();
    SetField<std::uint32_t>(probe, "player", player);
    SetField<std::uint32_t>(probe, "plain", plain);

    CaptureStderr();
    Init(probe);
    const std::string err = GetCapturedStderr();

    EXPECT_FALSE(Field<bool>(probe, "atStart"));
    EXPECT_TRUE(Field<bool>(probe, "afterSetTrue"));
    EXPECT_FALSE(Field<bool>(probe, "afterSetFalse"));
    EXPECT_TRUE(Field<bool>(probe, "afterPlay"));
    EXPECT_FALSE(Field<bool>(probe, "afterStop"));
    const VideoPlayer& after = World().GetComponent<VideoPlayer>(player);
    EXPECT_FALSE(after.isPlaying);
    // Stopping must not rewind: frame and elapsed time are still the ones set above, after two
    // rounds of starting and stopping.
    EXPECT_EQ(after.currentFrame, 3u);
    EXPECT_DOUBLE_EQ(after.elapsed, 0.01);

    EXPECT_FALSE(Field<bool>(probe, "plainPlaying"));
    // A refused call must not add the component it was looking for.
    EXPECT_FALSE(World().HasComponent<VideoPlayer>(plain));
    for (const char* call : {"VideoPlayerComponent_Play", "VideoPlayerComponent_GetIsPlaying"})
        EXPECT_THAT(err, HasSubstr(std::string("[Scripting] warning: ") + call + ": entity " + std::to_string(plain) +
                                   " has no VideoPlayer component"));
}

// OnInit may change the scene too: the starting scene finishes its start first (no load runs inside
// another), the change is made at the next frame, and every script of the new scene starts once.
TEST_F(ScriptApiTest, ChangeSceneFromInitStartsEveryNewScriptOnce) {
    WriteScene("Loading Screen.scene", UiEntity("Loading Bar") + "," + UiEntity("Fade"));
    WriteScene("Start.scene", ScriptedEntity("Plain", "Probes.UpdateCounter"));
    WriteScene("Departure.scene", ScriptedEntity("Changer", "Probes.InitSceneChanger") + "," +
                                      ScriptedEntity("Later", "Probes.UpdateCounter") + "," +
                                      ScriptedEntity("Last", "Probes.UpdateCounter"));
    std::string arrivals;
    // Four copies of one script, so that a script started twice or left out shows up as a gap in
    // the numbers compared below.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) arrivals += ",";
        arrivals += ScriptedEntity("Arrival" + std::to_string(i), "Probes.SceneArrival");
    }
    WriteScene("Arrival.scene", arrivals);

    SceneManager& scenes = RunningGame().scenes;
    scenes.LoadScene("../Assets/Scenes/Start.scene");
    scenes.LoadScene("../Assets/Scenes/Departure.scene"); // the changer's OnInit asks for the arrivals
    // The request made during OnInit is only noted at this point: the path still names the
    // starting scene, and the presence of its last entity shows that the load ran to its end.
    EXPECT_EQ(scenes.currentScenePath, "../Assets/Scenes/Departure.scene");
    EXPECT_NE(FindNamed("Last"), NoEntity);
    scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0); // the next frame makes the change

    ASSERT_EQ(FindNamed("Changer"), NoEntity);
    const Entity first = FindNamed("Arrival0");
    ASSERT_NE(first, NoEntity);
    // The count when the first one started is taken as the base and not assumed to be 1. With a
    // base of 5, for example, the others must have seen 6, 7 and 8; a second OnInit of one of them
    // would shift those after it.
    const std::int32_t firstInit = Field<std::int32_t>(first, "initsAtInit");
    for (int i = 1; i < 4; ++i) // one OnInit each, in id order
        EXPECT_EQ(Field<std::int32_t>(FindNamed("Arrival" + std::to_string(i)), "initsAtInit"), firstInit + i) << i;
    EXPECT_EQ(RunningGame().run.engineMode, 1);

    scenes.ExitCurrentScene();
    // Run state outlives the test, so a leftover request for a change must not reach the next one.
    RunningGame().run.sceneChanged = false;
}

// The probe passes an id that names nothing to a row of calls. Getters must answer zero, false or
// null, and the one real camera must be left in use.
TEST_F(ScriptApiTest, CallsNamingNoEntityChangeNothingAndAnswerNothing) {
    const Entity probe = MakeScripted("Probes.NoEntityProbe");
    World().AddComponent(probe, Camera{});
    StartedGraphics().mainCamera = probe;
    StartScripts();

    // Both streams are captured only to keep the expected warnings out of the test's output; their
    // text is checked in other tests.
    CaptureStdout();
    CaptureStderr();
    Update(probe);
    GetCapturedStdout();
    GetCapturedStderr();

    // Set by the probe when it gets through its calls, so it rules out an exception that would
    // have left the other fields at their zero defaults and made the checks below pass.
    EXPECT_TRUE(Field<bool>(probe, "finished"));
    EXPECT_FALSE(Field<bool>(probe, "active"));
    EXPECT_FALSE(Field<bool>(probe, "hasTransform"));
    ExpectVec(Field<vec3>(probe, "translation"), {0, 0, 0});
    ExpectVec(Field<vec2>(probe, "bodyPosition"), {0, 0});
    EXPECT_EQ(Field<float>(probe, "mass"), 0.0f);
    EXPECT_EQ(Field<std::uint64_t>(probe, "force"), NoForce);
    EXPECT_FALSE(Field<bool>(probe, "trigger"));
    EXPECT_EQ(Field<std::uint32_t>(probe, "frame"), 0u);
    EXPECT_TRUE(Field<bool>(probe, "instanceIsNull"));
    // The camera in use stays in use, and takes the zoom.
    EXPECT_EQ(StartedGraphics().mainCamera, probe);
    EXPECT_FLOAT_EQ(World().GetComponent<Camera>(probe).zoom, 2.0f);
    EXPECT_TRUE(World().IsActive(probe));
}

namespace {

// The engine's lines after each "probe call NAME" marker a probe logs, by NAME.
std::map<std::string, std::string> LinesByCall(const std::string& log) {
    std::map<std::string, std::string> sections;
    // Points into the map at the section being filled. This stays valid while sections are added,
    // because a std::map does not move its elements.
    std::string* current = nullptr;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The rest of the marker line is the section's key, so "probe call end" opens the section
        // "end". Lines before the first marker are dropped, and a name seen twice goes on adding
        // to the same section.
        const std::size_t marker = line.find("probe call ");
        if (marker != std::string::npos)
            current = &sections[line.substr(marker + std::string("probe call ").size())];
        else if (current)
            *current += line + "\n";
    }
    return sections;
}

// Counts matches by starting again one character after each, so overlapping ones count too. With a
// single newline as the part, it gives the number of lines.
std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A call that names a missing entity or component, with the component it needs (null: it needs
// only the entity) and the one it lacks on an entity with a UI element but no text box.
struct ReportingCall {
    const char* call;
    const char* needs;
    // Null where an entity with a UI element has all the call needs, so that no warning is
    // expected from it.
    const char* needsOnElement;
};

// UISystem_SetText shows why there are two columns: on an entity with only a Name it reports the
// missing UI, and on one with a UI element it gets further and reports the missing Textbox.
// Transform rows have null in the last column because a new entity already has a Transform.
constexpr ReportingCall ReportingCalls[] = {
    {"Entity_GetActive", nullptr, nullptr},
    {"Entity_SetActive", nullptr, nullptr},
    {"TransformComponent_GetTranslation", "Transform", nullptr},
    {"TransformComponent_SetTranslation", "Transform", nullptr},
    {"TransformComponent_GetRotation", "Transform", nullptr},
    {"TransformComponent_SetRotation", "Transform", nullptr},
    {"TransformComponent_GetScale", "Transform", nullptr},
    {"TransformComponent_SetScale", "Transform", nullptr},
    {"CameraSystem_SetZoom", "Camera", "Camera"},
    {"CameraSystem_SetMain", "Camera", "Camera"},
    {"CameraSystem_SetActive", "Camera", "Camera"},
    {"CameraSystem_Disable", "Camera", "Camera"},
    {"Rigidbody2DComponent_GetRBPosition", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetRBPosition", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_GetRBVelocity", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetRBVelocity", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_GetRBMass", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetRBMass", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_GetRBDrag", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetRBDrag", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_GetRBGravityScale", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetGravityScale", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_IsRBStatic", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetRBStatic", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_IsRBKinematic", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_SetRBKinematic", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_AddImpulseForce", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_AddForceOverTime", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_AddAlwaysActiveForce", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_AddForeverImpulseForce", "Rigidbody2D", "Rigidbody2D"},
    {"Rigidbody2DComponent_ActivateForce", "Rigidbody2D", "Rigidbody2D"},
    {"VideoPlayerComponent_GetIsPlaying", "VideoPlayer", "VideoPlayer"},
    {"VideoPlayerComponent_SetIsPlaying", "VideoPlayer", "VideoPlayer"},
    {"VideoPlayerComponent_Play", "VideoPlayer", "VideoPlayer"},
    {"VideoPlayerComponent_Stop", "VideoPlayer", "VideoPlayer"},
    {"AABBColliderComponent_GetBounciness", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_SetBounciness", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_GetMin", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_SetMin", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_GetMax", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_SetMax", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_GetSizeX", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_GetSizeY", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_GetIsTrigger", "AABBCollider2D", "AABBCollider2D"},
    {"AABBColliderComponent_SetIsTrigger", "AABBCollider2D", "AABBCollider2D"},
    {"RenderSystem_SetVisibility", "Renderer", "Renderer"},
    {"RenderSystem_SetTextureToEntity", "Renderer", "Renderer"},
    {"UISystem_SetPosition", "UI", nullptr},
    {"UISystem_SetScale", "UI", nullptr},
    {"UISystem_SetSize", "UI", nullptr},
    {"UISystem_SetText", "UI", "Textbox"},
    {"UISystem_SetFont", "UI", "Textbox"},
    {"UISystem_SetColor", "UI", "Textbox"},
    {"UISystem_SetVisibility", "UI", nullptr},
    {"UISystem_SetCenterAlignment", "Textbox", "Textbox"},
    {"AnimationSystem_PlayAnimation", "Renderer", "Renderer"},
    {"AnimationSystem_PauseAnimation", "Renderer", "Renderer"},
    {"AnimationComponent_GetData", "Animation", "Animation"},
    {"StateMachineComponent_AddState", "state machine", "state machine"},
    {"StateMachineComponent_AddTransition", "state machine", "state machine"},
    {"StateMachineComponent_TriggerTransition", "state machine", "state machine"},
    // An entity without an animation gets one, and one without a machine gets one: only an id
    // that names no entity is reported.
    {"AnimationSystem_SetAnimation", nullptr, nullptr},
    {"StateMachineComponent_Create", nullptr, nullptr},
};

} // namespace

// Every call that needs an entity names the call, the id and what is missing: for an id that names
// no entity (beyond the id range, and within it but unused), and for an entity without the
// component. Each call's lines come between its marker and the next, so a report is printed in
// order with the plain calls around it, and before the script's call returns.
TEST_F(ScriptApiTest, EveryCallAboutAnEntityNamesTheMissingEntityOrComponent) {
    const Entity probe = MakeScripted("Probes.ReportingProbe");
    const Entity bare = World().CreateEntity();
    // A new entity comes with a Transform. It is taken away so that the transform calls have
    // something to miss.
    World().RemoveComponent<Transform>(bare);
    const Entity element = World().CreateEntity();
    World().AddComponent(element, UI{});
    StartedGraphics().mainCamera = probe;
    StartScripts();

    struct Target {
        const char* what;
        Entity entity;
        bool exists;
    };
    // The two existing entities are each used once only. The probe's animation and state machine
    // calls give them those components, so a second pass over the same entity would no longer
    // report them as missing.
    const Target targets[] = {{"an id beyond the range", AllBits, false},
                              {"an unused id", 1500, false},
                              {"an entity with only a Name", bare, true},
                              {"an entity with only a UI element", element, true}};
    for (const Target& target : targets) {
        SCOPED_TRACE(target.what);
        SetField<std::uint32_t>(probe, "target", target.entity);
        CaptureStderr();
        Update(probe);
        const auto sections = LinesByCall(GetCapturedStderr());
        // Ties the table to the probe: a call added to one and not to the other changes the number
        // of sections and fails here.
        EXPECT_EQ(sections.size(), std::size(ReportingCalls) + 1); // and the end marker
        ASSERT_TRUE(sections.contains("end"));
        // A report that came out late, after the last call had been made, would land in this
        // section.
        EXPECT_EQ(sections.at("end"), "");
        const std::string id = std::to_string(target.entity);
        for (const ReportingCall& row : ReportingCalls) {
            SCOPED_TRACE(row.call);
            ASSERT_TRUE(sections.contains(row.call));
            const std::string& lines = sections.at(row.call);
            const std::string prefix = std::string("[Scripting] warning: ") + row.call + ": ";
            // Picks the column for the entity at hand; null means that the entity has what the
            // call needs.
            const char* lacks = target.entity == element ? row.needsOnElement : row.needs;
            if (!target.exists) {
                EXPECT_THAT(lines, HasSubstr(prefix + "there is no entity " + id));
                if (row.needs) {
                    // Even when the entity itself is missing, the warning also says which
                    // component the call would have needed.
                    EXPECT_THAT(lines, HasSubstr(row.needs));
                }
            } else if (lacks) {
                EXPECT_THAT(lines, HasSubstr(prefix + "entity " + id + " has no " + lacks));
            } else {
                // The call had all it needed, so the engine must stay silent; other lines in the
                // section are allowed.
                EXPECT_THAT(lines, Not(HasSubstr("[Scripting]")));
            }
        }
    }
    // The two calls that add a component must really have done so, and not merely have kept quiet.
    EXPECT_NE(World().Find<Animation>(bare), nullptr);
    EXPECT_TRUE(World().HasComponent<StateMachineComponent>(bare));
}

namespace {

// The engine state the non-finite calls could reach, as text.
std::string EngineState(Coordinator& world, Entity target) {
    std::ostringstream out;
    // Nine significant digits tell any two different floats apart. The default of six could hide a
    // small change.
    out.precision(9);
    auto put = [&](const char* name, auto value) { out << name << '=' << value << ' '; };
    auto put2 = [&](const char* name, vec2 v) { out << name << '=' << v.x << ',' << v.y << ' '; };
    auto put3 = [&](const char* name, vec3 v) { out << name << '=' << v.x << ',' << v.y << ',' << v.z << ' '; };
    const Transform& t = world.GetComponent<Transform>(target);
    put3("position", t.position);
    put3("rotation", t.rotation);
    put3("scale", t.scale);
    const Rigidbody2D& body = world.GetComponent<Rigidbody2D>(target);
    put2("body", body.pos);
    put2("velocity", body.vel);
    put("mass", body.mass);
    put("drag", body.drag);
    put("gravity", body.gravity);
    // Only the number of forces is recorded, so an added force shows up, but a change inside an
    // existing one would not.
    put("timed", body.timedForces.size());
    put("always", body.alwaysForces.size());
    const AABBCollider2D& box = world.GetComponent<AABBCollider2D>(target);
    put2("min", box.min);
    put2("max", box.max);
    put("bounciness", box.bounciness);
    const UI& ui = world.GetComponent<UI>(target);
    put3("ui", ui.position);
    put2("uiScale", ui.scale);
    put2("uiSize", ui.size);
    put3("colour", world.GetComponent<Textbox>(target).color);
    const Camera& camera = world.GetComponent<Camera>(target);
    put("zoom", camera.zoom);
    put("bloom", camera.bloomIntensity);
    // Not part of the target: it is here because CameraSystem_SetPosition names no entity and
    // moves the built-in camera.
    put3("builtInCamera", StartedGraphics().defaultCamera.eye);
    put("timePerFrame", world.GetComponent<Animation>(target).timePerFrame);
    put("sounding", world.HasComponent<AudioSource>(target));
    return out.str();
}

// A call given a NaN or an infinity, and whether the same call with a finite value changes the state
// above (the audio calls name a clip that does not exist, so they change nothing either way).
struct NonFiniteCall {
    const char* call;
    // Whether the warning is expected to name the entity after the call; calls such as
    // CameraSystem_SetBloom take none.
    bool aboutEntity;
    bool finiteChangesState;
};

// A row's index is sent to the probe as the number of the call to make, so the rows must stand in
// the same order as the calls in the probe.
constexpr NonFiniteCall NonFiniteCalls[] = {
    {"TransformComponent_SetTranslation", true, true},
    {"TransformComponent_SetRotation", true, true},
    {"TransformComponent_SetScale", true, true},
    {"CameraSystem_SetPosition", false, true},
    {"CameraSystem_SetZoom", true, true},
    {"CameraSystem_SetBloom", false, true},
    {"Rigidbody2DComponent_SetRBPosition", true, true},
    {"Rigidbody2DComponent_SetRBVelocity", true, true},
    {"Rigidbody2DComponent_SetRBMass", true, true},
    {"Rigidbody2DComponent_SetRBDrag", true, true},
    {"Rigidbody2DComponent_SetGravityScale", true, true},
    {"Rigidbody2DComponent_AddImpulseForce", true, true},
    {"Rigidbody2DComponent_AddForceOverTime", true, true},
    {"Rigidbody2DComponent_AddAlwaysActiveForce", true, true},
    {"Rigidbody2DComponent_AddForeverImpulseForce", true, true},
    {"AABBColliderComponent_SetBounciness", true, true},
    {"AABBColliderComponent_SetMin", true, true},
    {"AABBColliderComponent_SetMax", true, true},
    {"UISystem_SetPosition", true, true},
    {"UISystem_SetScale", true, true},
    {"UISystem_SetSize", true, true},
    {"UISystem_SetColor", true, true},
    {"AnimationSystem_SetAnimation", true, true},
    {"AudioSystem_PlaySound", true, false},
    {"AudioSystem_PlaySoundWithPanning", true, false},
    {"AudioSystem_SpatialSound", true, false},
    {"AudioSystem_UpdateSound", true, false},
    {"AudioSystem_SetPanning", true, false},
    {"AudioSystem_DuckAllExcept", true, false},
    {"AudioSystem_SetGlobalVolume", false, false},
    {"AudioSystem_SetListener", false, false},
};

} // namespace

// A NaN or an infinity given as a position, velocity, zoom, volume or the like is refused with one
// warning that names the call (and the entity) and the value, and the engine keeps the old value;
// the same call with a finite number does reach the engine.
TEST_F(ScriptApiTest, CallsRefuseValuesThatAreNotFiniteNumbersAndKeepTheOldValue) {
    const Entity probe = MakeScripted("Probes.NonFiniteProbe");
    const Entity target = World().CreateEntity();
    Rigidbody2D body;
    // The starting values differ from 0.5, the finite number sent later, so that each setter has
    // something to change.
    body.mass = 1;
    body.drag = 0.1f;
    body.gravity = 1;
    AddBaseForces(body);
    World().AddComponent(target, body);
    World().AddComponent(target, AABBCollider2D{});
    World().AddComponent(target, UI{});
    World().AddComponent(target, Textbox{});
    World().AddComponent(target, Camera{});
    World().AddComponent(target, Animation{});
    // Makes the target's camera the one in use, so that a bloom call, which names no entity,
    // reaches a camera whose state is recorded.
    StartedGraphics().mainCamera = target;
    StartScripts();
    SetField<std::uint32_t>(probe, "target", target);
    // Runs once so that the probe fills in how many calls it knows. If that differs from the
    // table, the indices below would name the wrong calls, hence the ASSERT.
    Update(probe);
    ASSERT_EQ(Field<std::int32_t>(probe, "count"), static_cast<std::int32_t>(std::size(NonFiniteCalls)));

    struct Value {
        float number;
        const char* text;
    };
    const Value nonFinite[] = {{std::numeric_limits<float>::quiet_NaN(), "NaN"},
                               {std::numeric_limits<float>::infinity(), "infinity"},
                               {-std::numeric_limits<float>::infinity(), "-infinity"}};
    // Makes the one chosen call with the one value and returns the log cut up by marker. Output to
    // stdout is captured and thrown away.
    auto run = [&](int index, float value) {
        SetField<std::int32_t>(probe, "only", index);
        SetField<float>(probe, "value", value);
        CaptureStdout();
        CaptureStderr();
        Update(probe);
        GetCapturedStdout();
        return LinesByCall(GetCapturedStderr());
    };
    for (int index = 0; index < static_cast<int>(std::size(NonFiniteCalls)); ++index) {
        const NonFiniteCall& row = NonFiniteCalls[index];
        SCOPED_TRACE(row.call);
        for (const Value& value : nonFinite) {
            SCOPED_TRACE(value.text);
            // Taken anew for each value, because the finite calls of earlier rows have already
            // changed the target.
            const std::string before = EngineState(World(), target);
            const auto sections = run(index, value.number);
            EXPECT_EQ(EngineState(World(), target), before);
            ASSERT_TRUE(sections.contains(row.call));
            const std::string& lines = sections.at(row.call);
            // One newline means one warning, even for a call that takes several numbers.
            EXPECT_EQ(CountOf(lines, "\n"), 1u) << lines;
            EXPECT_THAT(lines, HasSubstr(std::string("[Scripting] warning: ") + row.call + ": " +
                                         (row.aboutEntity ? "entity " + std::to_string(target) + ": " : "")));
            EXPECT_THAT(lines, HasSubstr(value.text));
            EXPECT_THAT(lines, HasSubstr("is not a finite number; the call changes nothing"));
        }
        // The other half of the check: a call that refused everything would pass the loop above,
        // so the same call must accept 0.5 and, where the table says so, change the recorded
        // state.
        const std::string before = EngineState(World(), target);
        const auto sections = run(index, 0.5f);
        ASSERT_TRUE(sections.contains(row.call));
        EXPECT_THAT(sections.at(row.call), Not(HasSubstr("finite")));
        if (row.finiteChangesState) {
            EXPECT_NE(EngineState(World(), target), before);
        }
    }
}

// Reports of quick calls wait in a buffer of fixed size until the script's call returns: they come
// out whole and in the order they were made, and what did not fit is counted.
TEST_F(ScriptApiTest, ReportsBeyondTheBufferAreCountedAndTheRestPrintedInOrder) {
    const Entity probe = MakeScripted("Probes.FloodProbe");
    StartScripts();
    // Far more reports than the buffer can hold; the check that fewer were printed than made
    // confirms it.
    constexpr int calls = 1000;
    SetField<std::int32_t>(probe, "calls", calls);

    CaptureStderr();
    Update(probe);
    const std::string err = GetCapturedStderr();

    std::istringstream lines(err);
    int printed = 0;
    std::string line;
    // Stops at the line about dropped messages and leaves it in the variable for the check after
    // the loop.
    while (std::getline(lines, line) && line.find("dropped") == std::string::npos) {
        // The number of lines so far also gives the id expected next: the first report names 2000,
        // the next 2001. A lost, cut or swapped line therefore fails at once.
        ASSERT_EQ(line, "[Scripting] warning: TransformComponent_GetTranslation: there is no entity " +
                            std::to_string(2000 + printed) + " (the call needs an entity with a Transform component)");
        ++printed;
    }
    // A loose lower bound, so that the size of the buffer can change without touching the test.
    EXPECT_GT(printed, 50);
    ASSERT_LT(printed, calls);
    // Printed and dropped must add up to the calls made: if 60 lines came out, this one has to say
    // 940.
    EXPECT_EQ(line, "[Scripting] warning: " + std::to_string(calls - printed) +
                        " more messages were dropped: internal calls said more than fits before the script's call returned");
    // Nothing may follow the count of dropped messages.
    EXPECT_FALSE(std::getline(lines, line)) << line;

    // The buffer is empty again for the next call.
    SetField<std::int32_t>(probe, "calls", 1);
    CaptureStderr();
    Update(probe);
    EXPECT_EQ(GetCapturedStderr(), "[Scripting] warning: TransformComponent_GetTranslation: there is no entity 2000 (the "
                                   "call needs an entity with a Transform component)\n");
}

// In a frame of a running scene, each script's reports are printed as soon as its OnUpdate has
// returned, before the next script runs.
TEST_F(ScriptApiTest, ReportsOfAScriptInAFrameArePrintedWhenItsUpdateReturns) {
    WriteScene("Loading Screen.scene", UiEntity("Loading Bar") + "," + UiEntity("Fade"));
    WriteScene("Reporting.scene", ScriptedEntity("First", "Probes.FrameReporter") + "," +
                                      ScriptedEntity("Second", "Probes.FrameReporter"));
    SceneManager& scenes = RunningGame().scenes;
    scenes.LoadScene("../Assets/Scenes/Reporting.scene");
    RunningGame().run.engineMode = 1;
    const Entity first = FindNamed("First"), second = FindNamed("Second");
    ASSERT_NE(first, NoEntity);
    ASSERT_NE(second, NoEntity);

    CaptureStderr();
    scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0);
    std::istringstream lines(GetCapturedStderr());
    // Keeps only the scripts' own lines and the engine's reports, so that other log output in the
    // frame does not matter.
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        if (line.find("reporter") != std::string::npos || line.find("[Scripting]") != std::string::npos)
            seen.push_back(line);
    // Each script asks about the unused id 1500 plus its own id, which tells the two reports
    // apart.
    auto report = [](Entity self) {
        return "[Scripting] warning: Entity_GetActive: there is no entity " + std::to_string(1500 + self);
    };
    auto returns = [](Entity self) { return "reporter " + std::to_string(self) + " returns"; };
    // Each script logs its own line straight away, while its report waits for OnUpdate to return
    // and so comes second. Printing all reports at the end of the frame would instead put both
    // "returns" lines first.
    EXPECT_THAT(seen, testing::ElementsAre(returns(first), report(first), returns(second), report(second)));
    scenes.ExitCurrentScene();
}
