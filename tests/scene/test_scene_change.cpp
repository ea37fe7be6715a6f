// A running engine's scene changes, under a real window and GL context with the engine's shaders.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <gtest/gtest.h>

#include "app/HeadlessWindow.h"
#include "ecs/Coordinator.h"
#include "transform/TransformSystem.h"
#include "physics/LayerTable.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scene/RunState.h"
#include "platform/Memory.h"
#include "scene/SceneManager.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {
// The program's offscreen window while a test needs GL.
std::unique_ptr<vesk::HeadlessWindow>& OffscreenWindow() {
    static std::unique_ptr<vesk::HeadlessWindow> window;
    return window;
}


fs::path& GameRoot() {
    static fs::path root;
    return root;
}

// A game folder whose bin/ is the working directory, and one small window for the whole run.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/vesk_scene_gl_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        GameRoot() = pattern;
        fs::create_directories(GameRoot() / "bin" / "Shaders");
        fs::create_directories(GameRoot() / "Assets" / "Scenes");
        for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
            fs::copy_file(entry.path(), GameRoot() / "bin" / "Shaders" / entry.path().filename());
        fs::current_path(GameRoot() / "bin");
        // No display needed: the offscreen window of a headless run.
        OffscreenWindow() = std::make_unique<HeadlessWindow>();
        std::string failure;
        ASSERT_TRUE(OffscreenWindow()->Open({160, 90}, failure)) << failure;
        RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
    }
    void TearDown() override {
        RunningGame().scenes.ExitCurrentScene();
        std::error_code ignored;
        fs::current_path("/tmp", ignored);
        fs::remove_all(GameRoot(), ignored);
    }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

void WriteScene(const std::string& name, const std::string& json) {
    std::ofstream(GameRoot() / "Assets" / "Scenes" / name, std::ios::binary) << json;
}

std::string ScenePath(const std::string& name) { return "../Assets/Scenes/" + name; }

// A UI image element (the kind the loading screen is made of).
std::string UIImage(const std::string& name, bool active) {
    return std::string(R"({"Active":)") + (active ? "true" : "false") + R"(,"Components":{"Name":{"name":")" + name +
           R"("},"UI":{"position":{"x":0.1,"y":0.1,"z":0.0},"size":{"x":0.0,"y":0.1},"scale":{"x":1.0,"y":1.0}},)"
           R"("Renderer":{"mesh":6}}})";
}

std::string Sprite(const std::string& name, bool scripted = false) {
    return R"({"Active":true,"Components":{"Name":{"name":")" + name +
           R"("},"Transform":{"position":{"x":10.0,"y":10.0,"z":0.0},"scale":{"x":20.0,"y":20.0,"z":1.0}},)"
           R"("Renderer":{"mesh":3,"sortingLayer":1})" +
           (scripted ? R"(,"ScriptComponent":{"className":"Game.Mover"})" : "") + "}}";
}

std::string Scene(std::initializer_list<std::string> entities) {
    std::string json = R"({"Entities":[)";
    bool first = true;
    for (const std::string& e : entities) {
        json += (first ? "" : ",") + e;
        first = false;
    }
    return json + "]}";
}

class SceneChange : public ::testing::Test {
protected:
    void SetUp() override {
        WriteScene("Loading Screen.scene",
                   Scene({UIImage("Backdrop", true), UIImage("Loading Bar", true), UIImage("Fade", false)}));
        WriteScene("First.scene", Scene({Sprite("First 0"), Sprite("First 1")}));
        WriteScene("Second.scene", Scene({Sprite("Second 0"), Sprite("Second 1"), Sprite("Second 2", true)}));
    }

    // Start-up as the application does it: the first load, then play mode.
    void StartUp(const std::string& scene) {
        scenes.LoadScene(ScenePath(scene));
        RunningGame().run.engineMode = 1;
    }

    SceneManager& scenes = RunningGame().scenes;
    Coordinator& coordinator = RunningGame().coordinator;
};

} // namespace

TEST_F(SceneChange, LoadingScreenEntitiesComeFirstAndAreHiddenAfterTheChange) {
    StartUp("First.scene");
    EXPECT_TRUE(scenes.isFirstLoad) << "the start-up load is no scene change";
    EXPECT_TRUE(scenes.loadingScreenEntities.empty());
    EXPECT_EQ(coordinator.GetComponent<Name>(0).name, "First 0");
    EXPECT_EQ(scenes.currentScenePath, ScenePath("First.scene"));

    // A script's scene change: the flag first, then the load, inside the frame.
    RunningGame().run.sceneChanged = true;
    scenes.LoadScene(ScenePath("Second.scene"));
    EXPECT_FALSE(scenes.isFirstLoad);
    EXPECT_FALSE(scenes.isLoading);
    EXPECT_EQ(RunningGame().run.engineMode, 1);
    EXPECT_EQ(scenes.loadingScreenEntities, (EntitySet{0, 1, 2}));
    EXPECT_EQ(scenes.loadingBarEntity, 1u);
    EXPECT_EQ(scenes.fadeEntity, 2u);
    for (Entity e : {0u, 1u, 2u}) EXPECT_FALSE(coordinator.IsActive(e)) << e;
    EXPECT_EQ(coordinator.GetComponent<Name>(3).name, "Second 0") << "the new scene starts after the loading screen";
    EXPECT_EQ(coordinator.GetLivingEntityCount(), 6u);

    // The bar ends full, the fade ends covering the screen, and a start-up step per system was counted.
    EXPECT_FLOAT_EQ(coordinator.GetComponent<UI>(1).size.x, 0.68f);
    const UI& fade = coordinator.GetComponent<UI>(2);
    EXPECT_EQ(fade.position, (vec3{0, 0, 0}));
    EXPECT_EQ(fade.size, (vec2{1.0f, 1.0f}));
    EXPECT_EQ(scenes.progressSteps, coordinator.SystemCount());
    EXPECT_EQ(scenes.progressCount, 10u);

    // The frame that asked for the change ends at once: nothing after the scripts runs.
    Transform& moved = coordinator.GetComponent<Transform>(3);
    moved.dirty = true;
    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    EXPECT_TRUE(moved.dirty) << "the transform update did not run in the changing frame";
    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    EXPECT_FALSE(moved.dirty) << "the next frame runs the whole order";

    // Changing to the running scene reads its file again.
    WriteScene("Second.scene", Scene({Sprite("Again 0"), Sprite("Again 1")}));
    scenes.LoadScene(ScenePath("Second.scene"));
    EXPECT_EQ(coordinator.GetComponent<Name>(3).name, "Again 0");
    EXPECT_EQ(coordinator.GetLivingEntityCount(), 5u);
}

TEST_F(SceneChange, LoadingScreenWithoutBarOrFadeStillChangesTheScene) {
    StartUp("First.scene");
    WriteScene("Loading Screen.scene", Scene({UIImage("Backdrop", true)}));
    scenes.LoadScene(ScenePath("Second.scene"));
    EXPECT_EQ(scenes.loadingBarEntity, NoLoadingScreenEntity);
    EXPECT_EQ(scenes.fadeEntity, NoLoadingScreenEntity);
    EXPECT_EQ(RunningGame().run.engineMode, 1);
    EXPECT_FALSE(coordinator.IsActive(0));
    EXPECT_EQ(coordinator.GetComponent<Name>(1).name, "Second 0");

    // A scene file that cannot be read is not changed to: the running scene goes on untouched.
    WriteScene("Loading Screen.scene", Scene({UIImage("Loading Bar", true), UIImage("Fade", false)}));
    {
        StreamCapture errors(std::cerr);
        EXPECT_FALSE(scenes.LoadScene(ScenePath("Missing.scene")));
        EXPECT_EQ(errors.Text(), "[SceneManager] error: Cannot change to the scene ../Assets/Scenes/Missing.scene: it "
                                 "cannot be read (No such file or directory); the current scene keeps running\n");
    }
    EXPECT_EQ(coordinator.GetLivingEntityCount(), 4u);
    EXPECT_EQ(coordinator.GetComponent<Name>(1).name, "Second 0");
    EXPECT_EQ(RunningGame().run.engineMode, 1);
    EXPECT_EQ(scenes.currentScenePath, ScenePath("Second.scene"));

    // Without a loading screen file the change is made without one, and says so.
    fs::remove(GameRoot() / "Assets" / "Scenes" / "Loading Screen.scene");
    {
        StreamCapture errors(std::cerr);
        EXPECT_TRUE(scenes.LoadScene(ScenePath("First.scene")));
        EXPECT_NE(errors.Text().find("[SceneLoader] error: Cannot read scene file: ../Assets/Scenes/Loading "
                                     "Screen.scene (No such file or directory)"),
                  std::string::npos)
            << errors.Text();
    }
    EXPECT_EQ(coordinator.GetComponent<Name>(0).name, "First 0");
    EXPECT_EQ(RunningGame().run.engineMode, 1);

    // At start-up there is no scene to keep: a file that cannot be read starts an empty scene.
    scenes.ExitCurrentScene();
    coordinator.ResetAll();
    scenes.isFirstLoad = true;
    EXPECT_FALSE(scenes.LoadScene(ScenePath("Missing.scene")));
    EXPECT_EQ(coordinator.GetLivingEntityCount(), 0u);
    EXPECT_EQ(scenes.currentScenePath, ScenePath("Missing.scene"));
}

// Drawing order depends on z: a z change re-sorts the entity's batch, an x or y change does not.
TEST_F(SceneChange, DepthChangesResortTheBatch) {
    StartUp("First.scene");
    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    const Renderer& renderer = coordinator.GetComponent<Renderer>(0);
    GraphicsManager& graphics = StartedGraphics();
    const Batch* batch = graphics.FindBatch(graphics.FindMesh(MeshId{renderer.meshId})->batchId);
    ASSERT_NE(batch, nullptr);
    ASSERT_TRUE(batch->isSorted);

    TransformSystem& transforms = *RunningGame().systems.transformSystem;
    transforms.SetTransformPosition(0, {50, 60, 0});
    EXPECT_TRUE(batch->isSorted);
    transforms.SetTransformPosition(0, {50, 60, 2});
    EXPECT_FALSE(batch->isSorted);
    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    EXPECT_TRUE(batch->isSorted);
}

// Memory stays flat across scene changes: after 100 round trips through the loading screen, resident
// memory is within 5 % of what it was after the tenth.
TEST_F(SceneChange, MemoryStaysFlatOverAHundredSceneChanges) {
    std::string many = R"({"Entities":[)";
    for (int i = 0; i < 300; ++i) {
        if (i > 0) many += ",";
        many += Sprite("Crowd " + std::to_string(i));
    }
    WriteScene("Crowd.scene", many + "]}");
    StartUp("First.scene");
    long afterTenth = 0;
    for (int change = 1; change <= 100; ++change) {
        scenes.LoadScene(ScenePath(change % 2 ? "Crowd.scene" : "First.scene"));
        if (IScene* scene = scenes.currentScene.get()) scene->Update(1.0 / 60, 1.0 / 60, 1);
        if (change == 10) afterTenth = ResidentKilobytes();
    }
    const long afterLast = ResidentKilobytes();
    ASSERT_GT(afterTenth, 0);
    RecordProperty("ResidentAfterTenthKB", std::to_string(afterTenth));
    RecordProperty("ResidentAfterLastKB", std::to_string(afterLast));
    std::cout << "[soak] resident after change 10: " << afterTenth << " kB, after change 100: " << afterLast << " kB\n";
    EXPECT_LE(afterLast, afterTenth * 105 / 100);
}

namespace {

// The scene side of scripts that change scenes, without the script runtime (which the sanitizer
// build leaves out): every scripted entity's OnInit asks for the changes listed for its scene, and
// the first OnUpdate of a scene asks for `updateChanges`, as Scene.Change does (flag, then request).
class ChangingScripts final : public SceneScripts {
public:
    explicit ChangingScripts(SceneManager& scenes) : scenes(scenes) {}

    void BeginScene(Coordinator&, std::shared_ptr<CameraSystem>) override {}
    void CreateAllInstances() override {}
    void CreateInstanceIfMissing(Entity) override {}
    void CallInit(Entity) override {
        const std::string starting = scenes.currentScenePath;
        started.push_back(starting.substr(starting.rfind('/') + 1));
        for (const std::string& path : initChanges[starting]) Change(path);
    }
    void CallUpdate(Entity, float) override {}
    bool CallUpdates(std::span<const Entity> entities, float, const bool& stop) override {
        for (std::size_t i = 0; i < entities.size(); ++i) {
            if (i == 0 && !updateChanges.empty()) {
                const std::vector<std::string> changes = std::exchange(updateChanges, {});
                for (const std::string& path : changes) Change(path);
            }
            if (stop) return true;
        }
        return false;
    }
    void EndScene() override {}

    std::map<std::string, std::vector<std::string>> initChanges;
    std::vector<std::string> updateChanges;
    std::vector<std::string> started;

private:
    void Change(const std::string& path) {
        RunningGame().run.sceneChanged = true;
        scenes.RequestSceneChange(path);
    }
    SceneManager& scenes;
};

} // namespace

// The scene manager's side of changes asked for by scripts, checked under the sanitizers too: an
// OnInit change waits for the next frame and a cycle of them stops after two rounds; two changes in
// one update each load in turn while the old scene's update is still on the stack.
TEST_F(SceneChange, ChangesAskedForByScriptsNeverNest) {
    ChangingScripts changing(scenes);
    SceneScripts* const engineScripts = scenes.scripts;
    scenes.scripts = &changing;
    WriteScene("Third.scene", Scene({Sprite("Third 0", true)}));

    changing.initChanges[ScenePath("Second.scene")] = {ScenePath("Third.scene")};
    changing.initChanges[ScenePath("Third.scene")] = {ScenePath("Second.scene")};
    StartUp("Second.scene");
    EXPECT_EQ(scenes.currentScenePath, ScenePath("Second.scene")) << "the start finished before the change";
    StreamCapture errors(std::cerr);
    for (int frame = 0; frame < 8; ++frame) scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    EXPECT_EQ(changing.started, (std::vector<std::string>{"Second.scene", "Third.scene", "Second.scene", "Third.scene",
                                                          "Second.scene"}));
    EXPECT_EQ(scenes.currentScenePath, ScenePath("Second.scene"));
    EXPECT_NE(errors.Text().find("[SceneManager] warning: Scenes that change on as they start went round a cycle "
                                 "twice (../Assets/Scenes/Second.scene -> ../Assets/Scenes/Third.scene -> "
                                 "../Assets/Scenes/Second.scene)"),
              std::string::npos)
        << errors.Text();

    changing.initChanges.clear();
    changing.started.clear();
    changing.updateChanges = {ScenePath("First.scene"), ScenePath("Third.scene")};
    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    EXPECT_EQ(changing.started, (std::vector<std::string>{"Third.scene"})) << "First.scene has no script";
    EXPECT_EQ(scenes.currentScenePath, ScenePath("Third.scene"));
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    EXPECT_FALSE(scenes.sceneReplaced);
    scenes.currentScene->Update(1.0 / 60, 1.0 / 60, 1);
    EXPECT_EQ(coordinator.GetComponent<Name>(3).name, "Third 0");

    scenes.ExitCurrentScene();
    scenes.scripts = engineScripts;
}

// A scene runs the list of steps it is given: each stage's steps in list order, the fixed steps
// once per step of a playing frame, a step that replaced the scene ends the frame, and a change
// asked for in a holding step waits for that step to end.
TEST_F(SceneChange, TheSceneRunsTheStepsItIsGivenInTheirOrder) {
    SceneManager local(coordinator, StartedGraphics(), RunningGame().layers, RunningGame().run, RunningGame().fieldValues);
    local.systems = scenes.systems;
    std::vector<std::string> ran;
    std::vector<double> seconds;
    bool playingEndsFrame = false;
    bool changeInFixedStep = false;
    bool heldInFixedStep = false;
    const auto record = [&](const char* name, const bool* endsFrame = nullptr) {
        return [&, name, endsFrame](MainScene&, double given) {
            ran.push_back(name);
            seconds.push_back(given);
            return endsFrame && *endsFrame;
        };
    };
    local.steps = {
        {SceneStage::Frame, "frame 1", record("frame 1")},
        {SceneStage::Start, "start 1", record("start 1")},
        {SceneStage::FixedStep, "fixed",
         [&](MainScene& scene, double given) {
             heldInFixedStep = local.holdSceneChanges;
             if (changeInFixedStep) local.RequestSceneChange(ScenePath("Second.scene"));
             return record("fixed")(scene, given);
         },
         true},
        {SceneStage::PlayingFrame, "playing", record("playing", &playingEndsFrame)},
        {SceneStage::Start, "start 2", record("start 2")},
        {SceneStage::Frame, "frame 2", record("frame 2")},
        {SceneStage::Exit, "exit", record("exit")},
    };
    using Names = std::vector<std::string>;
    local.LoadScene(ScenePath("First.scene"));
    EXPECT_EQ(ran, (Names{"start 1", "start 2"}));
    EXPECT_EQ(local.progressCount, 2u) << "each start-up step is a loading-progress step";

    const struct {
        const char* what;
        int engineMode;
        int fixedSteps;
        bool playingEnds;
        Names expected;
    } frames[] = {
        {"edit mode: the frame steps only", 0, 2, false, {"frame 1", "frame 2"}},
        {"playing, no fixed step", 1, 0, false, {"playing", "frame 1", "frame 2"}},
        {"playing, two fixed steps", 1, 2, false, {"fixed", "fixed", "playing", "frame 1", "frame 2"}},
        {"a playing step that replaced the scene ends the frame", 1, 1, true, {"fixed", "playing"}},
    };
    for (const auto& frame : frames) {
        ran.clear();
        seconds.clear();
        RunningGame().run.engineMode = frame.engineMode;
        playingEndsFrame = frame.playingEnds;
        local.currentScene->Update(0.25, 0.125, frame.fixedSteps);
        EXPECT_EQ(ran, frame.expected) << frame.what;
        for (std::size_t i = 0; i < ran.size(); ++i)
            EXPECT_EQ(seconds[i], ran[i] == "fixed" ? 0.125 : 0.25) << frame.what << ": " << ran[i];
    }

    // The change waits for the holding step, then replaces the scene, and the frame ends there.
    ran.clear();
    playingEndsFrame = false;
    changeInFixedStep = true;
    RunningGame().run.engineMode = 1;
    local.currentScene->Update(0.25, 0.125, 2);
    EXPECT_TRUE(heldInFixedStep);
    EXPECT_FALSE(local.holdSceneChanges);
    EXPECT_EQ(ran, (Names{"fixed", "exit", "start 1", "start 2"}));
    EXPECT_EQ(local.currentScenePath, ScenePath("Second.scene"));
    EXPECT_EQ(local.progressSteps, 2u) << "the loading bar counts the start-up steps";

    ran.clear();
    local.ExitCurrentScene();
    EXPECT_EQ(ran, (Names{"exit"}));
}

// The engine's list gives the frame order the engine documents.
TEST_F(SceneChange, TheEngineStepsComeInTheEngineOrder) {
    const SceneSteps steps = EngineSceneSteps(*scenes.systems, coordinator, StartedGraphics());
    const auto named = [&](SceneStage stage) {
        std::vector<std::string> names;
        for (const SceneStep& step : steps)
            if (step.stage == stage) names.push_back(step.name);
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(named(SceneStage::Start), (Names{"transforms", "renderer", "tile maps", "UI", "physics", "audio",
                                               "animations", "video players", "state machines", "cameras"}));
    EXPECT_EQ(named(SceneStage::Start).size(), coordinator.SystemCount()) << "one start-up step per system";
    EXPECT_EQ(named(SceneStage::FixedStep), (Names{"physics", "audio"}));
    EXPECT_EQ(named(SceneStage::PlayingFrame), (Names{"video players", "scripts"}));
    EXPECT_EQ(named(SceneStage::Frame),
              (Names{"cameras", "state machines", "transforms", "UI", "tile maps", "renderer", "animations"}));
    EXPECT_EQ(named(SceneStage::Exit), (Names{"tile maps", "renderer"}));
    for (const SceneStep& step : steps)
        EXPECT_EQ(step.holdsSceneChanges, step.stage == SceneStage::FixedStep && std::string(step.name) == "physics")
            << step.name;
}
