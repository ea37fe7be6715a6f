// Scene changes that scripts ask for, and script mistakes, in a running engine: real Mono with the
// test scripts (scripts/SceneChanges.cs), the real scene manager and loader, a real window and GL.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <gtest/gtest.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "app/HeadlessWindow.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "render/GLLimits.h"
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
// The program's offscreen window while a test needs GL.
std::unique_ptr<vesk::HeadlessWindow>& OffscreenWindow() {
    static std::unique_ptr<vesk::HeadlessWindow> window;
    return window;
}


// One game folder, window and script runtime for the whole program (Mono starts once).
class SceneScriptsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<ScriptGameFolder>();
        const fs::path shaders = folder->Folder().Bin() / "Shaders";
        fs::create_directories(shaders);
        for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
            fs::copy_file(entry.path(), shaders / entry.path().filename());
        // No display needed: the offscreen window of a headless run.
        OffscreenWindow() = std::make_unique<HeadlessWindow>();
        std::string failure;
        ASSERT_TRUE(OffscreenWindow()->Open({96, 54}, failure)) << failure;
        RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
        ScriptHost::StartRuntime();
        RegisterTraceCall();
    }
    void TearDown() override {
        RunningGame().scenes.ExitCurrentScene();
        ScriptHost::StopRuntime();
        OffscreenWindow().reset();
        folder.reset();
    }

    static inline std::unique_ptr<ScriptGameFolder> folder;
};

[[maybe_unused]] const auto* const environment = testing::AddGlobalTestEnvironment(new SceneScriptsEnvironment);

fs::path ScenesFolder() { return SceneScriptsEnvironment::folder->Folder().Root() / "Assets" / "Scenes"; }

// The scene the scripts call n (Tests.Scenes.Path).
std::string ScenePath(int n) { return "../Assets/Scenes/Scene" + std::to_string(n) + ".scene"; }

void WriteSceneFile(const std::string& name, const std::string& text) {
    fs::create_directories(ScenesFolder());
    std::ofstream(ScenesFolder() / name, std::ios::binary) << text;
}

std::string SceneOf(const std::vector<std::string>& entities) {
    std::string json = R"({"Entities": [)";
    for (std::size_t i = 0; i < entities.size(); ++i) json += (i ? "," : "") + entities[i];
    return json + "]}";
}

void WriteScene(int n, const std::vector<std::string>& entities) {
    WriteSceneFile("Scene" + std::to_string(n) + ".scene", SceneOf(entities));
}

// A UI image of the loading screen.
std::string LoadingScreenImage(const std::string& name) {
    return R"({"Active": true, "Components": {"Name": {"name": ")" + name +
           R"("}, "UI": {"position": {"x": 0.1, "y": 0.1, "z": 0.0}, "size": {"x": 0.0, "y": 0.1},)"
           R"( "scale": {"x": 1.0, "y": 1.0}}, "Renderer": {"mesh": 6}}})";
}

// An entity with a script whose int fields are all given (stored values outlive their scene).
std::string Scripted(const std::string& className, const std::vector<std::pair<std::string, int>>& fields,
                     const std::string& more = "") {
    std::string parameters;
    for (const auto& [name, value] : fields)
        parameters += (parameters.empty() ? "" : ", ") + ("\"" + name + "\": {\"type\": \"Int\", \"value\": ") +
                      std::to_string(value) + "}";
    return R"({"Active": true, "Components": {"Transform": {"position": {"x": 10.0, "y": 10.0, "z": 0.0},)"
           R"( "scale": {"x": 1.0, "y": 1.0, "z": 1.0}}, "ScriptComponent": {"className": ")" +
           className + R"(", "parameters": {)" + parameters + "}}" + more + "}}";
}

// Tests.InitChanger of scene `scene`: asks for scene `to` in its first `times` starts (0: every one).
std::string InitChanger(int scene, int to, int times = 0) {
    return Scripted("Tests.InitChanger", {{"scene", scene}, {"to", to}, {"times", times}});
}
// The same script asking for nothing: it only traces its starts and frames.
std::string Tracer(int scene) { return InitChanger(scene, -2); }

std::string UpdateChanger(int scene, int first, int second = -2) {
    return Scripted("Tests.UpdateChanger", {{"scene", scene}, {"first", first}, {"second", second}});
}

// A box with a body at (x, y); a trigger with Tests.TriggerChanger, or a plain moving body.
std::string Body(float x, float y, const std::string& script) {
    const auto number = [](float v) { return std::to_string(v); };
    const std::string pos = R"({"x": )" + number(x) + R"(, "y": )" + number(y) + "}";
    std::string components = R"("Transform": {"position": {"x": )" + number(x) + R"(, "y": )" + number(y) +
                             R"(, "z": 0.0}, "scale": {"x": 1.0, "y": 1.0, "z": 1.0}}, "Rigidbody2D": {"pos": )" +
                             pos + R"(, "mass": 1.0}, "AABBCollider2D": {"min": {"x": )" + number(x - 10) +
                             R"(, "y": )" + number(y - 10) + R"(}, "max": {"x": )" + number(x + 10) + R"(, "y": )" +
                             number(y + 10) + R"(}, "isTrigger": )" + (script.empty() ? "false" : "true") + "}";
    if (!script.empty()) components += ", " + script;
    return "{\"Active\": true, \"Components\": {" + components + "}}";
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool Traced(const std::string& line) {
    for (const std::string& traced : TraceLines())
        if (traced == line) return true;
    return false;
}

// The scene numbers of the "init" trace lines, in order ("1 2 1").
std::string Starts() {
    std::string starts;
    for (const std::string& line : TraceLines()) {
        std::istringstream words(line);
        std::string word, scene;
        if (words >> word >> scene && word == "init") starts += (starts.empty() ? "" : " ") + scene;
    }
    return starts;
}

class ScriptedScenes : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ScriptHost::IsRunning());
        WriteSceneFile("Loading Screen.scene", SceneOf({LoadingScreenImage("Loading Bar"), LoadingScreenImage("Fade")}));
        Reset();
    }
    void TearDown() override { Reset(); }

    // No scene, no entities, no trace, no stored field values, the scripts' record of starts forgotten.
    void Reset() {
        scenes.ExitCurrentScene();
        RunningGame().coordinator.ResetAll();
        RunningGame().fieldValues.clear();
        TraceLines().clear();
        RunningGame().run.sceneChanged = false;
        MonoClass* scenesClass = mono_class_from_name(ScriptHost::GetGameImage(), "Tests", "Scenes");
        ASSERT_NE(scenesClass, nullptr);
        MonoMethod* forget = mono_class_get_method_from_name(scenesClass, "Forget", 0);
        ASSERT_NE(forget, nullptr);
        mono_runtime_invoke(forget, nullptr, nullptr, nullptr);
    }

    // Start-up as the application makes it: the first load (no loading screen), then play mode.
    void StartUp(int scene) {
        scenes.isFirstLoad = true;
        scenes.LoadScene(ScenePath(scene));
        RunningGame().run.engineMode = 1;
    }

    void Frame(int physicsSteps = 0) {
        ASSERT_TRUE(scenes.currentScene);
        scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, physicsSteps);
    }

    SceneManager& scenes = RunningGame().scenes;
};

std::string CycleText(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : " -> ") + ScenePath(n);
    return text;
}

struct InitChain {
    const char* name;
    std::map<int, std::vector<std::string>> scenes;
    int start;
    // The scenes in the order they started; the one that runs at the end.
    const char* starts;
    int running;
    // The cycle the warning names when the engine stops it (empty: the scripts stop by themselves).
    std::vector<int> cycle;
};

} // namespace

// OnInit asking for a scene change: the change waits until the load has finished and is made at
// the next frame, so no load runs inside another; the rest of the starting scene still starts. A
// cycle that goes on for ever is stopped when it has gone round twice, with a warning, and the scene
// it stopped at runs.
TEST_F(ScriptedScenes, ChangesFromOnInitWaitForTheNextFrameAndCyclesStopAfterTwoRounds) {
    const InitChain cases[] = {
        {"to itself", {{1, {InitChanger(1, 1)}}}, 1, "1 1 1", 1, {1, 1}},
        {"to itself, after another script", {{1, {Tracer(1), InitChanger(1, 1)}}}, 1, "1 1 1 1 1 1", 1, {1, 1}},
        {"to itself, before another script", {{1, {InitChanger(1, 1), Tracer(1)}}}, 1, "1 1 1 1 1 1", 1, {1, 1}},
        {"to itself twice, then no more, after another script",
         {{1, {Tracer(1), InitChanger(1, 1, 2)}}}, 1, "1 1 1 1 1 1", 1, {}},
        {"A to B and back", {{1, {InitChanger(1, 2, 1)}}, {2, {InitChanger(2, 1, 1)}}}, 1, "1 2 1", 1, {}},
        {"A to B and back, two scripts in each",
         {{1, {Tracer(1), InitChanger(1, 2, 1)}}, {2, {InitChanger(2, 1, 1), Tracer(2)}}}, 1, "1 1 2 2 1 1", 1, {}},
        {"three levels and back",
         {{1, {InitChanger(1, 2, 1)}}, {2, {InitChanger(2, 3, 1)}}, {3, {InitChanger(3, 1, 1)}}}, 1, "1 2 3 1", 1, {}},
        {"A to B and back for ever", {{1, {InitChanger(1, 2)}}, {2, {InitChanger(2, 1)}}}, 1, "1 2 1 2 1", 1,
         {1, 2, 1}},
        {"a three-scene cycle for ever, two scripts in some",
         {{1, {Tracer(1), InitChanger(1, 2)}}, {2, {InitChanger(2, 3), Tracer(2)}}, {3, {InitChanger(3, 1)}}}, 1,
         "1 1 2 2 3 1 1 2 2 3 1 1", 1, {1, 2, 3, 1}},
        {"into a cycle that does not hold the first scene",
         {{4, {InitChanger(4, 2, 1)}}, {2, {InitChanger(2, 3)}}, {3, {InitChanger(3, 2)}}}, 4, "4 2 3 2 3 2", 2,
         {2, 3, 2}},
    };
    for (const InitChain& chain : cases) {
        SCOPED_TRACE(chain.name);
        Reset();
        for (const auto& [number, entities] : chain.scenes) WriteScene(number, entities);
        StreamCapture errors(std::cerr);
        StartUp(chain.start);
        EXPECT_EQ(scenes.currentScenePath, ScenePath(chain.start)) << "the first start finishes before any change";
        EXPECT_EQ(Starts().find_first_not_of(std::to_string(chain.start) + " "), std::string::npos) << Starts();
        for (int frame = 0; frame < 12; ++frame) Frame();

        EXPECT_EQ(Starts(), chain.starts);
        EXPECT_EQ(scenes.currentScenePath, ScenePath(chain.running));
        EXPECT_EQ(RunningGame().run.engineMode, 1);
        EXPECT_FALSE(RunningGame().run.sceneChanged);
        ASSERT_FALSE(TraceLines().empty());
        EXPECT_EQ(TraceLines().back().rfind("update " + std::to_string(chain.running) + " ", 0), 0u)
            << "the scene that stays runs its frames: " << TraceLines().back();
        const std::string text = errors.Text();
        if (chain.cycle.empty()) {
            EXPECT_EQ(Count(text, "[SceneManager] warning"), 0) << text;
        } else {
            EXPECT_EQ(Count(text, "[SceneManager] warning"), 1) << text;
            EXPECT_NE(text.find(CycleText(chain.cycle)), std::string::npos) << text;
        }
    }
}

// Two changes in one OnUpdate: the first scene loads inside the first call and is finished when the
// second call loads its own; the last one asked for runs, and the rest of the old frame is skipped.
TEST_F(ScriptedScenes, TwoChangesInOneUpdateLoadInTurnAndTheLastRuns) {
    WriteScene(1, {UpdateChanger(1, 2, 3), Tracer(1)});
    WriteScene(2, {Tracer(2), Tracer(2)});
    WriteScene(3, {Tracer(3)});
    StartUp(1);
    TraceLines().clear();
    Frame();
    EXPECT_EQ(scenes.currentScenePath, ScenePath(3));
    EXPECT_EQ(Starts(), "2 2 3");
    EXPECT_TRUE(Traced("after change 1")) << "the script's call goes on after its changes";
    EXPECT_FALSE(Traced("update 1 1")) << "the old scene's later script does not run in that frame";
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    TraceLines().clear();
    Frame();
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"update 3 2"}));
}

// Two changes from one contact event: the step ends first, then the last one asked for loads.
TEST_F(ScriptedScenes, TwoChangesInOneContactStepLeaveTheLastOneRunning) {
    WriteScene(1, {Body(500, 500, R"("ScriptComponent": {"className": "Tests.TriggerChanger", "parameters": {)"
                                  R"("scene": {"type": "Int", "value": 1}, "first": {"type": "Int", "value": 2},)"
                                  R"( "second": {"type": "Int", "value": 3}}})"),
                   Body(505, 505, ""), Tracer(1)});
    WriteScene(2, {Tracer(2)});
    WriteScene(3, {Tracer(3), Tracer(3)});
    StartUp(1);
    TraceLines().clear();
    Frame(2);
    EXPECT_TRUE(Traced("trigger 1 0"));
    EXPECT_EQ(scenes.currentScenePath, ScenePath(3));
    EXPECT_FALSE(Traced("update 1 2")) << "nothing else of the old frame runs";
    EXPECT_FALSE(RunningGame().run.sceneChanged);
    TraceLines().clear();
    Frame(1);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"update 3 2", "update 3 3"}));
}

// A change to a file that cannot be a scene keeps the running scene and says why; the frame goes on.
TEST_F(ScriptedScenes, AFailedChangeKeepsTheRunningSceneAndNamesTheReason) {
    WriteSceneFile("Scene8.scene", R"({"Entities": [}})");
    fs::create_directories(ScenesFolder() / "Scene7.scene");
    std::ofstream(ScenesFolder() / "Scene6.scene", std::ios::binary).close();
    fs::resize_file(ScenesFolder() / "Scene6.scene", std::uintmax_t{300} << 20); // sparse: nothing is written
    WriteSceneFile("Scene5.scene", std::string("\0{\"Entities\": []}", 18));
    struct Failure {
        int scene;
        const char* reason;
    };
    const Failure failures[] = {
        {9, "cannot be read (No such file or directory)"},
        {8, "is not valid JSON (offset 14)"},
        {7, "cannot be read (a directory)"},
        {-1, "cannot be read (not a regular file: a device, pipe or socket)"},
        {6, "cannot be read (314572800 bytes, more than the 256 MB a scene file may hold)"},
        {5, "is not valid JSON (offset 0): it holds a NUL byte"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.scene);
        Reset();
        WriteScene(1, {UpdateChanger(1, failure.scene), Tracer(1)});
        StartUp(1);
        const std::uint32_t living = RunningGame().coordinator.GetLivingEntityCount();
        TraceLines().clear();
        StreamCapture errors(std::cerr);
        Frame();
        const std::string path = failure.scene == -1 ? "/dev/zero" : ScenePath(failure.scene);
        EXPECT_NE(errors.Text().find("[SceneManager] error: Cannot change to the scene " + path), std::string::npos)
            << errors.Text();
        EXPECT_NE(errors.Text().find(failure.reason), std::string::npos) << errors.Text();
        EXPECT_NE(errors.Text().find("; the current scene keeps running"), std::string::npos) << errors.Text();
        EXPECT_EQ(scenes.currentScenePath, ScenePath(1));
        EXPECT_EQ(RunningGame().coordinator.GetLivingEntityCount(), living);
        EXPECT_EQ(TraceLines(), (std::vector<std::string>{"update 1 0", "after change 1", "update 1 1"}))
            << "the frame goes on as if nothing was asked";
        EXPECT_FALSE(RunningGame().run.sceneChanged);
        TraceLines().clear();
        Frame();
        EXPECT_EQ(TraceLines(), (std::vector<std::string>{"update 1 0", "update 1 1"}));
    }
}

// A script object whose constructor threw is dropped: named once, no OnInit, no OnUpdate.
TEST_F(ScriptedScenes, AScriptWhoseConstructorThrewIsDropped) {
    WriteScene(1, {Scripted("Tests.ThrowingConstructor", {}), Tracer(1)});
    StreamCapture errors(std::cerr);
    StartUp(1);
    Frame();
    Frame();
    EXPECT_EQ(Count(errors.Text(), "System.ArgumentException: constructor refused"), 1) << errors.Text();
    EXPECT_NE(errors.Text().find("[ScriptHost] error: Exception in Tests.ThrowingConstructor..ctor (entity 0)"),
              std::string::npos)
        << errors.Text();
    EXPECT_EQ(ScriptHost::GetInstance(0), nullptr);
    EXPECT_EQ(ScriptHost::InstanceCount(), 1u);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"init 1 1", "update 1 1", "update 1 1"}));
}

// The same exception of the same method, every frame with another message: shown whole once, then
// counted; the count is given when the scene ends.
TEST_F(ScriptedScenes, RepeatedExceptionsAreCountedByClassMethodAndType) {
    WriteScene(1, {Scripted("Tests.FrameThrower", {}), Scripted("Tests.FrameThrower", {})});
    WriteScene(2, {Scripted("Tests.FrameThrower", {})});
    StreamCapture errors(std::cerr);
    StartUp(1);
    for (int frame = 0; frame < 30; ++frame) Frame();
    scenes.LoadScene(ScenePath(2));
    Frame();
    Frame();
    scenes.ExitCurrentScene();
    const std::string text = errors.Text();
    EXPECT_EQ(Count(text, "Exception in Tests.FrameThrower.OnUpdate (entity"), 2) << "once per scene: " << text;
    EXPECT_NE(text.find("Exception in Tests.FrameThrower.OnUpdate (entity 0): System.InvalidOperationException: "
                        "bad state at frame 1"),
              std::string::npos)
        << text;
    EXPECT_EQ(Count(text, "bad state at frame 2"), 0) << text;
    // 59 repeats in the first scene and one in the second: summed up when each scene ends (and every
    // ten seconds on a machine slow enough to take that long).
    const std::regex summary(R"(\[ScriptHost\] error: Exception in Tests\.FrameThrower\.OnUpdate )"
                             R"(\(System\.InvalidOperationException\) thrown (\d+) more times? in the last [0-9.]+ s\n)");
    int repeats = 0;
    for (std::sregex_iterator at(text.begin(), text.end(), summary), end; at != end; ++at)
        repeats += std::stoi((*at)[1]);
    EXPECT_EQ(repeats, 60) << text;
    EXPECT_NE(text.find("(System.InvalidOperationException) thrown 1 more time in the last "), std::string::npos)
        << text;
}
