// Entities that scripts make, find and destroy while the scene runs, and prefabs: real Mono with the
// test scripts (spawning/Spawning.cs), the real scene manager, loader and physics, a real window and GL.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/Application.h"
#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scene/ScriptFieldTable.h"
#include "scripting/ScriptHost.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/scripting/ScriptTestSupport.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

// Brings up, once for the whole run, what the cases share: the game folder, a window with its GL
// context, and the script runtime. These are not rebuilt between cases, so the fixture below has
// to clear scene, entities and traces around each one.
class RuntimeEntitiesEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // The folder is made without its own game assembly because the spawning test scripts are
        // copied to that path instead. copy_file does not create directories, so the parent folder
        // is made first.
        folder = std::make_unique<ScriptGameFolder>(true, false);
        fs::create_directories((folder->Folder().Root() / GameLibRelative).parent_path());
        fs::copy_file(VESK_TEST_SPAWNING_DLL, folder->Folder().Root() / GameLibRelative);
        const fs::path shaders = folder->Folder().Bin() / "Shaders";
        fs::create_directories(shaders);
        // Copied beside the working directory's other files before anything draws. The listing is
        // flat, so shaders in subfolders would not be copied along.
        for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
            fs::copy_file(entry.path(), shaders / entry.path().filename());
        // The order matters from here: glad needs the window's context to look up its functions,
        // and the limits query needs those functions. A failed ASSERT leaves SetUp at once, so the
        // runtime is then never started.
        GetApplication().window = std::make_unique<AppWindow>("runtime entities", 96, 54, false);
        ASSERT_NE(GetApplication().window->handle, nullptr) << GetApplication().window->failure;
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
        ScriptHost::StartRuntime();
        RegisterTraceCall();
    }
    // Undone from the inside out: the scene ends while scripts and GL still exist, the runtime
    // stops before the window goes, and the folder goes last because its bin/ is the working
    // directory for all of them.
    void TearDown() override {
        RunningGame().scenes.ExitCurrentScene();
        ScriptHost::StopRuntime();
        GetApplication().window.reset();
        folder.reset();
    }

    // Static so that free helpers such as AssetsFolder can reach it. It is null before SetUp and
    // after TearDown, so those helpers may only be called while tests run, not from static
    // initialisers.
    static inline std::unique_ptr<ScriptGameFolder> folder;
};

// Registered during static initialisation, which puts it ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the object, so it must not be deleted here; the variable exists only to have the
// call made.
[[maybe_unused]] const auto* const environment =
    testing::AddGlobalTestEnvironment(new RuntimeEntitiesEnvironment);

// The same folder that the tests reach as "../Assets" from the working directory bin/.
fs::path AssetsFolder() {
    return RuntimeEntitiesEnvironment::folder->Folder().Root() / "Assets";
}

// Replaces a file of the same name, which is how every case gets its own Runtime.scene. The
// temporary stream is closed at the end of the statement, so the text is on disk before the next
// call reads it; binary mode keeps the line ends as given.
void WriteAsset(const std::string& name, const std::string& text) {
    fs::create_directories((AssetsFolder() / name).parent_path());
    std::ofstream(AssetsFolder() / name, std::ios::binary) << text;
}

// Local position and scale are the same for every entity; only position and the ids vary. This
// function and Entity below hide the vesk types of the same name within this namespace, which is
// why the tests spell out vesk::Transform and vesk::Entity.
std::string Transform(float x, float y, unsigned uuid = 0, unsigned parent = 0) {
    return R"("Transform": {"uuid": )" + std::to_string(uuid) + R"(, "parentUUID": )" +
           std::to_string(parent) + R"(, "position": {"x": )" + std::to_string(x) + R"(, "y": )" +
           std::to_string(y) +
           R"(, "z": 0.0}, "localPosition": {"x": 0.0, "y": 20.0, "z": 0.0}, "scale": {"x": 10.0, "y": 10.0, "z": 1.0}})";
}

// Gives the script at most one Int parameter: "weight" and 7 become {"weight": {"type": "Int",
// "value": 7}}. With an empty intField the parameters object stays empty and `value` is ignored.
std::string Script(const std::string& className, const std::string& intField = "", int value = 0) {
    const std::string parameters =
        intField.empty()
            ? ""
            : "\"" + intField + "\": {\"type\": \"Int\", \"value\": " + std::to_string(value) + "}";
    return R"("ScriptComponent": {"className": "Tests.Spawning.)" + className + R"(", "parameters": {)" +
           parameters + "}}";
}

// A box with a body at (x, y): static or not, a trigger or not.
std::string Body(float x, float y, bool isStatic, bool trigger) {
    const auto n = [](float v) { return std::to_string(v); };
    // The box reaches 10 to each side of the centre, so bodies at x 0 and x 5 cover -10..10 and
    // -5..15 and overlap from the start. The contact cases below depend on that.
    return R"("Rigidbody2D": {"pos": {"x": )" + n(x) + R"(, "y": )" + n(y) + R"(}, "mass": 1.0, "static": )" +
           (isStatic ? "true" : "false") + R"(}, "AABBCollider2D": {"min": {"x": )" + n(x - 10) +
           R"(, "y": )" + n(y - 10) + R"(}, "max": {"x": )" + n(x + 10) + R"(, "y": )" + n(y + 10) +
           R"(}, "isTrigger": )" + (trigger ? "true" : "false") + "}";
}

// Writes the Name component itself, so `components` must not hold another; each element is a
// complete "key": value pair without a comma.
std::string Entity(const std::string& name, const std::vector<std::string>& components) {
    std::string list = R"("Name": {"name": ")" + name + "\"}";
    for (const std::string& c : components)
        list += ", " + c;
    return R"({"Active": true, "Components": {)" + list + "}}";
}

// Prefab files are written in this same form, so CratePrefab uses it too. Array order matters: the
// cases below refer to entities by the ids they get in file order, starting at 0.
std::string SceneOf(const std::vector<std::string>& entities) {
    std::string json = R"({"Entities": [)";
    for (std::size_t i = 0; i < entities.size(); ++i)
        json += (i ? "," : "") + entities[i];
    return json + "]}";
}

// A crate with a body, a drawn box and a script, and a drawn lid under it with a script of its own.
const std::string CratePrefab = SceneOf({
    Entity("Crate", {Transform(0, 0, 500), R"("Renderer": {"mesh": 3})", Body(0, 0, false, false),
                     Script("CrateScript", "weight", 7)}),
    Entity("Lid",
           {Transform(0, 20, 501, 500), R"("Renderer": {"mesh": 3})", Script("CrateScript", "weight", 3)}),
});

// Resumes one character after each hit, so overlapping matches count as well: "aa" is found twice
// in "aaa".
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Keeps the order of LivingIds and passes over entities without a Name. Cases that index the
// result rely on that order.
std::vector<vesk::Entity> Named(Coordinator& world, const std::string& name) {
    std::vector<vesk::Entity> found;
    for (vesk::Entity e : world.LivingIds())
        if (const Name* n = world.Find<Name>(e); n && n->name == name) found.push_back(e);
    return found;
}

// Summed over the batches of all sorting layers, so a case need not know which layer a mesh went
// to.
std::size_t MeshesInWorldBatches() {
    std::size_t count = 0;
    for (BatchId id = 0; id < SortingLayerCount; ++id)
        count += RunningGame().graphics.batches[id].meshIds.size();
    return count;
}

// One row of the table: a scene, how long to run it, and what must come out. Rows leave
// stepsPerFrame at 0 unless they need contacts or simulated bodies.
struct Case {
    const char* name;
    std::vector<std::string> scene;
    int frames;
    int stepsPerFrame;
    // The trace the scripts write, in order.
    std::vector<std::string> trace;
    // Parts of the log with how often each appears.
    std::vector<std::pair<std::string, int>> logged;
    // Called after every update with the frame number, counted from 1; may be null when trace and
    // log say enough.
    std::function<void(Coordinator&, int frame)> afterFrame = nullptr;
    // Entities from the scene file count towards it too: with 50, the Filler entity holds one id
    // and its script can make 49 more.
    vesk::Entity entityLimit = MaxEntities;
};

// Found by GoogleTest through argument lookup, so a failing case is reported by name instead of as
// raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Works on the one game shared by the whole process, so it resets before a case as well as after
// it; what an earlier test left behind cannot leak in.
class RuntimeEntities : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, though TearDown still does.
        ASSERT_TRUE(ScriptHost::IsRunning());
        WriteAsset("Crate.prefab", CratePrefab);
        WriteAsset("Crate.prefab.meta", "UUID: 0-crate-prefab-uuid\n");
        WriteAsset("Broken.prefab", R"({"Entities": [)");
        // Everything must be on disk before the scan, including the .meta file that gives the
        // crate its uuid. Broken.prefab is cut off on purpose, and Missing.prefab is deliberately
        // never written.
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");
        Reset();
    }
    void TearDown() override {
        Reset();
        // The limit belongs to the shared coordinator, so a case that lowered it must not pass it
        // on.
        RunningGame().coordinator.SetEntityLimit(MaxEntities);
    }
    void Reset() {
        // The scene ends first, while its entities still exist. The trace is cleared after that,
        // so lines written by scripts as the scene ends do not show up in the next case.
        scenes.ExitCurrentScene();
        RunningGame().coordinator.ResetAll();
        RunningGame().fieldValues.clear();
        TraceLines().clear();
        RunningGame().run.sceneChanged = false;
    }

    SceneManager& scenes = RunningGame().scenes;
};

TEST_P(RuntimeEntities, ScriptsSeeAndTheEngineHolds) {
    const Case& c = GetParam();
    // Set before loading, so that the scene's own entities are made under the limit too.
    RunningGame().coordinator.SetEntityLimit(c.entityLimit);
    WriteAsset("Scenes/Runtime.scene", SceneOf(c.scene));
    // Starts before the load, so messages from loading count towards the expected numbers as well
    // as those from the updates.
    StreamCapture err(std::cerr);
    scenes.isFirstLoad = true;
    ASSERT_TRUE(scenes.LoadScene("../Assets/Scenes/Runtime.scene"));
    RunningGame().run.engineMode = 1;
    for (int frame = 1; frame <= c.frames; ++frame) {
        scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, c.stepsPerFrame);
        // An ASSERT that fails inside the callback returns only from the callback; the remaining
        // frames and the checks below still run.
        if (c.afterFrame) c.afterFrame(RunningGame().coordinator, frame);
    }
    // Compared as a whole: a missing, extra or misplaced line fails the case. The log is checked
    // only for the listed parts, so other messages pass unnoticed.
    EXPECT_EQ(TraceLines(), c.trace);
    for (const auto& [part, times] : c.logged)
        EXPECT_EQ(Count(err.Text(), part), times) << part << "\n" << err.Text();
}

// Each name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
const Case Cases[] = {
    {"MadeFromOnUpdateAndDestroyedWithItsChild",
     {Entity("Maker", {Transform(0, 0), Script("MakeAndBreak")})},
     3,
     0,
     {"made parent True children 1 renderer True found 1",
      "destroyed alive False child False has False found 0", "reads 0 0", "later found 0 0"},
     {{"its Transform reads as the default", 1}},
     [](Coordinator& world, int frame) {
         // The renderer added in frame 1 is drawn from the next update; the destruction of frame 2
         // takes its mesh out of its batch before the frame is drawn.
         if (frame == 1) {
             // Maker has no Renderer in the scene file, so the one mesh comes from what its script
             // made.
             EXPECT_EQ(MeshesInWorldBatches(), 1u);
         }
         if (frame >= 2) {
             EXPECT_EQ(MeshesInWorldBatches(), 0u);
             // Only Maker is left, and frame 3 checks that nothing comes back.
             EXPECT_EQ(world.GetLivingEntityCount(), 1u);
             EXPECT_TRUE(Named(world, "Child").empty());
         }
     }},
    {"AStaleReferenceDoesNotReachTheEntityThatReusesItsId",
     {Entity("Keeper", {Transform(0, 0), Script("StaleReference")})},
     2,
     0,
     {"reused True stale alive False new alive True", "new active True raw active True stale children 0"},
     {{"entity 1 was destroyed; this reference is stale", 1}},
     [](Coordinator& world, int frame) {
         // Keeper is entity 0, so id 1 is the one its script has freed and used again.
         if (frame == 2) {
             EXPECT_TRUE(world.IsActive(1)) << "the stale reference changed the new entity";
         }
     }},
    {"DestroyedInTheMiddleOfAStepItsPartnerHearsTheExitAfterTheStep",
     {Entity("Breaker", {Transform(0, 0), Body(0, 0, false, false), Script("Breaker")}),
      Entity("Broken", {Transform(5, 0), Body(5, 0, false, false), Script("Broken")})},
     3,
     1,
     {"enter 0 1 alive True", "destroyed in step alive False", "broken exit 1", "exit 0 1"},
     {},
     [](Coordinator& world, int frame) {
         // Holds from frame 1 on, so the destruction takes effect within the frame of the first
         // contact, and the surviving Breaker, entity 0, keeps no contact with the dead id.
         EXPECT_FALSE(world.IsAlive(1)) << frame;
         EXPECT_TRUE(world.GetComponent<AABBCollider2D>(0).contacts.empty()) << frame;
     }},
    {"NotSimulatedLeavesTheStepAndItsContactsAndComesBack",
     {Entity("Hover", {Transform(0, 0), Body(0, 0, false, true), Script("Hover")}),
      Entity("Floor", {Transform(5, 0), Body(5, 0, true, false)})},
     5,
     1,
     {"hover enter", "frame 1 simulated True", "frame 2 simulated False", "hover exit",
      "frame 3 simulated False", "frame 4 simulated True", "hover enter", "frame 5 simulated True"},
     {}},
    {"APrefabByPathIsCopiedWithItsChildrenAndScripts",
     {Entity("Placer", {Transform(0, 0), Script("Placer", "prefab", 0)})},
     1,
     0,
     {"crate init 7 children 1", "crate init 3 children 0", "crate init 7 children 1",
      "crate init 3 children 0", "copies CrateScript children 1 1 under True"},
     {},
     [](Coordinator& world, int) {
         const std::vector<vesk::Entity> crates = Named(world, "Crate"), lids = Named(world, "Lid");
         ASSERT_EQ(crates.size(), 2u);
         ASSERT_EQ(lids.size(), 2u);
         std::set<std::uint32_t> uuids;
         for (std::size_t i = 0; i < 2; ++i) {
             const auto& crate = world.GetComponent<vesk::Transform>(crates[i]);
             const auto& lid = world.GetComponent<vesk::Transform>(lids[i]);
             // The link is held twice, as a living id and as a uuid. Both must lead to the lid's
             // own crate, not to the other copy or to the ids in the prefab file.
             EXPECT_EQ(lid.parent, crates[i]);
             EXPECT_EQ(lid.parentUUID, crate.uuid);
             uuids.insert(crate.uuid);
             uuids.insert(lid.uuid);
             EXPECT_EQ(world.GetComponent<Name>(lids[i]).prefabPath, "../Assets/Crate.prefab");
             EXPECT_EQ(world.GetComponent<Name>(crates[i]).prefabID, "0-crate-prefab-uuid");
             EXPECT_TRUE(world.GetComponent<Renderer>(lids[i]).meshCreated);
             const float x = i == 0 ? 100.0f : 300.0f;
             EXPECT_FLOAT_EQ(crate.position.x, x);
             EXPECT_FLOAT_EQ(world.GetComponent<Rigidbody2D>(crates[i]).pos.x, x);
             // The prefab's box starts at -10 around a centre of 0, so copies at 100 and 300 must
             // start at 90 and 290: transform, body and collider all have to move together.
             EXPECT_FLOAT_EQ(world.GetComponent<AABBCollider2D>(crates[i]).min.x, x - 10);
         }
         // Two crates and two lids with four different uuids, none of them the 500 and 501 from
         // the file; otherwise copies could be taken for each other.
         EXPECT_EQ(uuids.size(), 4u);
         EXPECT_FALSE(uuids.contains(500) || uuids.contains(501));
         // The second copy was made under Placer, which is entity 0.
         EXPECT_EQ(world.GetComponent<vesk::Transform>(crates[1]).parent, 0u);
     }},
    {"APrefabByItsUuid",
     {Entity("Placer", {Transform(0, 0), Script("Placer", "prefab", 1)})},
     1,
     0,
     {"crate init 7 children 1", "crate init 3 children 0", "crate init 7 children 1",
      "crate init 3 children 0", "copies CrateScript children 1 1 under True"},
     {}},
    {"ASceneFilePlacesCopiesOfPrefabs",
     {R"({"Prefab": "0-crate-prefab-uuid", "Position": {"x": 700, "y": 20}})",
      Entity("Between", {Transform(0, 0)}),
      R"({"Prefab": "../Assets/Crate.prefab", "Position": {"x": 900, "y": 20}})"},
     1,
     0,
     {"crate init 7 children 1", "crate init 3 children 0", "crate init 7 children 1",
      "crate init 3 children 0"},
     {},
     [](Coordinator& world, int) {
         // In file order: the first copy, the entity between, the second copy.
         EXPECT_EQ(world.GetComponent<Name>(0).name, "Crate");
         // Each copy takes two ids, crate then lid: 0 and 1, then Between as 2, then 3 and 4.
         EXPECT_EQ(world.GetComponent<Name>(2).name, "Between");
         EXPECT_EQ(world.GetComponent<vesk::Transform>(1).parent, 0u);
         EXPECT_EQ(world.GetComponent<vesk::Transform>(4).parent, 3u);
         EXPECT_FLOAT_EQ(world.GetComponent<Rigidbody2D>(3).pos.x, 900.0f);
         EXPECT_FLOAT_EQ(world.GetComponent<vesk::Transform>(0).position.x, 700.0f);
     }},
    {"AMissingPrefabIsNamedOnceAndMakesNothing",
     {Entity("Placer", {Transform(0, 0), Script("Placer", "prefab", 2)})},
     1,
     0,
     {"no copy True True"},
     {{"[Prefab] error: Cannot instantiate \"../Assets/Missing.prefab\"", 1}},
     [](Coordinator& world, int) { EXPECT_EQ(world.GetLivingEntityCount(), 1u); }},
    {"ABrokenPrefabIsNamedOnceWithItsProblem",
     {Entity("Placer", {Transform(0, 0), Script("Placer", "prefab", 3)})},
     1,
     0,
     {"no copy True True"},
     {{"(../Assets/Broken.prefab): it is not valid JSON", 1}},
     [](Coordinator& world, int) { EXPECT_EQ(world.GetLivingEntityCount(), 1u); }},
    {"CreatingPastTheLimitGivesNothingAndWarnsOnce",
     {Entity("Filler", {Transform(0, 0), Script("Filler")})},
     1,
     0,
     {"filled 49 then True"},
     {{"all 50 entity ids are in use", 1}, {"\"Max Entities\"", 1}},
     nullptr,
     50},
    {"QueriesAnswerInIdOrder",
     {Entity("Finder", {Transform(0, 0), Script("Finder")}), Entity("Twin", {Transform(0, 0)}),
      Entity("Body", {Transform(500, 0), Body(500, 0, true, false)}),
      Entity("Twin", {Transform(900, 0), Body(900, 0, true, false)})},
     1,
     0,
     {"twins 1 3 bodies 2 3 missing 0"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeEntities, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Names the tests after the rows instead of numbering them, so a row
                             // can be picked with a filter and keeps its name when others are
                             // added.
                             return std::string(info.param.name);
                         });

} // namespace
