// A scene's machine across a script reload: the C# states are made again from the rebuilt assembly
// (the real build tool on a real game folder) with the field values the game changed, the machine
// stays in its state and a condition that is a script's method is bound to the new script's.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppWindow.h"
#include "app/Application.h"
#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"
#include "statemachine/StateMachineSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

fs::path& GameRoot() {
    static fs::path root;
    return root;
}

fs::path Sources() {
    return GameRoot() / "SandBoxProject/SandBox/SandBox";
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Walk counts its updates and says which version of the code runs; `withWalk` false leaves it out.
std::string StateSource(int version, bool withWalk = true) {
    const std::string v = std::to_string(version);
    std::string source =
        "using ScriptCore;\nnamespace Reload\n{\n"
        "    public class Rest : State { public override void OnEnter() { Log.Write(\"Rest v" +
        v + "\"); } }\n";
    if (withWalk)
        source += "    public class Walk : State\n    {\n        public int steps;\n"
                  "        public override void OnUpdate(float seconds) { steps++; Log.Write(\"Walk v" +
                  v +
                  " owner \" + OwnerID + \" machine \" + Machine.EntityID + \" step \" + steps); }\n    }\n";
    // The script adds a transition whose condition is one of its methods.
    source += "    public class Driver : Entity\n    {\n        public bool rest;\n"
              "        bool ReadyToRest() { return rest; }\n"
              "        void OnInit() { AddStateMachine().AddTransition(\"Walk\", \"Rest\", ReadyToRest); }\n "
              "   }\n";
    return source + "}\n";
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk-state-reload-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        GameRoot() = pattern;
        fs::create_directories(GameRoot() / "bin");
        fs::create_directories(GameRoot() / "Assets/Scripts");
        fs::copy_file(VESK_TEST_SCRIPTCORE_DLL, GameRoot() / "Assets/Scripts/ScriptCore.dll");
        fs::create_directories(Sources());
        fs::copy_file(VESK_TEST_PROJECT_FILE, Sources() / "SandBox.csproj");
        Write(Sources() / "States.cs", StateSource(1));
        Write(GameRoot() / "Assets/Scenes/Machine.scene", R"({"Entities": [
            {"Active": true, "Components": {"Name": {"name": "Spare"}}},
            {"Active": true, "Components": {"Name": {"name": "Walker"},
             "ScriptComponent": {"className": "Reload.Driver"},
             "StateMachine": {"States": ["Reload.Rest", "Reload.Walk"], "Initial": "Reload.Walk"}}}]})");
        fs::create_directory_symlink(VESK_TEST_SHADER_DIR, GameRoot() / "bin/Shaders");
        fs::current_path(GameRoot() / "bin");
        ASSERT_TRUE(BuildManagedScripts("../SandBoxProject/Assets/Scripts/SandBox.dll"));
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");
        GetApplication().window = std::make_unique<AppWindow>("state reload", 64, 64, false);
        ASSERT_NE(GetWindowHandle(), nullptr) << GetApplication().window->failure;
        ASSERT_NE(gladLoadGL(glfwGetProcAddress), 0);
        ScriptHost::StartRuntime();
        ASSERT_NE(ScriptHost::GetStateClass("Reload.Walk"), nullptr);
    }
    void TearDown() override {
        RunningGame().scenes.ExitCurrentScene();
        ScriptHost::StopRuntime();
        GetApplication().window.reset();
        glfwTerminate();
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(GameRoot(), ignored);
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// What the states wrote in `frames` frames, and the engine's warnings.
std::string Frames(int frames, std::string* warnings = nullptr) {
    LogCapture log(LogLevel::Info);
    for (int frame = 0; frame < frames; ++frame)
        RunningGame().scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0);
    std::string written;
    for (const auto& line : log.lines)
        if (line.text.rfind("[", 0) != 0)
            written += line.text + '\n';
        else if (warnings && line.level >= LogLevel::Warning)
            *warnings += line.text + '\n';
    return written;
}

std::string Reload(const std::string& source, std::string& warnings) {
    Write(Sources() / "States.cs", source);
    LogCapture log(LogLevel::Info);
    EXPECT_TRUE(ScriptHost::ReloadScripts());
    for (const auto& line : log.lines)
        if (line.level >= LogLevel::Warning) warnings += line.text + '\n';
    return log.Text();
}

TEST(StateReload, TheMachineKeepsItsStateByNameAndItsCSharpStatesRunTheNewCode) {
    RunningGame().scenes.LoadScene("../Assets/Scenes/Machine.scene");
    RunningGame().run.engineMode = 1;
    StateMachineSystem& machines = *RunningGame().systems.stateMachineSystem;
    const Entity walker = 1;
    EXPECT_EQ(Frames(2), "Walk v1 owner 1 machine 1 step 1\nWalk v1 owner 1 machine 1 step 2\n");

    std::string warnings;
    const std::string reloaded = Reload(StateSource(2), warnings);
    EXPECT_EQ(warnings, "");
    EXPECT_NE(reloaded.find("[HotReload] State machine conditions bound to the new code: 1; 0 not"),
              std::string::npos)
        << reloaded;
    EXPECT_EQ(machines.GetCurrentState(walker), "Walk");
    // Neither OnEnter nor OnExit runs across a reload, and the state's field the game changed is kept.
    EXPECT_EQ(Frames(1), "Walk v2 owner 1 machine 1 step 3\n");

    // The script's condition is the new script object's method.
    const std::uint8_t yes[16] = {1};
    ASSERT_TRUE(ScriptHost::GetInstance(walker)->WriteField("rest", yes));
    EXPECT_EQ(Frames(1), "Rest v2\n");
    EXPECT_EQ(machines.GetPreviousState(walker), "Walk");
    ASSERT_TRUE(machines.MachineOf(walker)->ChangeState("Walk"));
    // A reload keeps a field the game changed: `rest` goes back to how it started, so the next
    // frames rest only when told to.
    const std::uint8_t no[16] = {0};
    ASSERT_TRUE(ScriptHost::GetInstance(walker)->WriteField("rest", no));

    // A state whose class the new code lacks stays filed, and does nothing.
    Reload(StateSource(3, /*withWalk=*/false), warnings);
    EXPECT_NE(
        warnings.find("[HotReload] warning: entity 1's state \"Walk\" (class Reload.Walk) could not be made "
                      "from the rebuilt scripts; it does nothing now"),
        std::string::npos)
        << warnings;
    EXPECT_EQ(Frames(1), "");
    EXPECT_EQ(machines.GetCurrentState(walker), "Walk");
    LogCapture log(LogLevel::Info);
    ASSERT_TRUE(machines.MachineOf(walker)->ChangeState("Rest"));
    EXPECT_EQ(log.Text(), "Rest v3\n");
}

} // namespace
