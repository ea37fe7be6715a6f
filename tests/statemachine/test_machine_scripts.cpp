// State machines driven from C# in a running scene: a script gives its entity a machine, the scene's
// update runs it after the scripts, the minus key switches it, and the script reads the state.
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <GLFW/glfw3.h>

#include "app/HeadlessWindow.h"
#include "app/Application.h"
#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/ScriptHost.h"
#include "tests/support/LogCapture.h"
#include "statemachine/StateMachineRecord.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {
// The program's offscreen window while a test needs GL.
std::unique_ptr<vesk::HeadlessWindow>& OffscreenWindow() {
    // Null until the environment's SetUp fills it. TearDown empties it by hand, so the window goes
    // right after the script runtime stops and not at static destruction.
    static std::unique_ptr<vesk::HeadlessWindow> window;
    return window;
}


fs::path& GameRoot() {
    static fs::path root;
    return root;
}

// Runs once around all the tests of the program: builds a throwaway game folder, opens the window
// and starts the script runtime, which the tests then share.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so it needs a writable buffer, and afterwards
        // `pattern` holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "vesk-machines-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        GameRoot() = pattern;
        fs::create_directories(GameRoot() / "bin");
        fs::create_directories(GameRoot() / "Assets/Scripts");
        fs::create_directories(GameRoot() / "Assets/Scenes");
        fs::create_directories(GameRoot() / "SandBoxProject/Assets/Scripts");
        fs::copy_file(VESK_TEST_SCRIPTCORE_DLL, GameRoot() / "Assets/Scripts/ScriptCore.dll");
        fs::copy_file(VESK_TEST_GAME_DLL, GameRoot() / "SandBoxProject/Assets/Scripts/SandBox.dll");
        fs::create_directory_symlink(VESK_TEST_SHADER_DIR, GameRoot() / "bin/Shaders");
        // The relative paths used from here on, such as "../Assets", count from bin, so this must
        // come before the scan and any scene load.
        fs::current_path(GameRoot() / "bin");
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");
        // No display needed: the offscreen window of a headless run.
        OffscreenWindow() = std::make_unique<HeadlessWindow>();
        std::string failure;
        ASSERT_TRUE(OffscreenWindow()->Open({64, 64}, failure)) << failure;
        ScriptHost::StartRuntime();
        ASSERT_TRUE(ScriptHost::HasClass("Machines.Walker"));
    }
    void TearDown() override {
        ScriptHost::StopRuntime();
        OffscreenWindow().reset();
        std::error_code ignored;
        // Step out of the folder before deleting it. remove_all takes the Shaders link away
        // without touching the directory it points to, and the error code keeps a failed cleanup
        // from throwing.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(GameRoot(), ignored);
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Both strings go into the JSON unescaped, so they must hold no quotes or backslashes.
std::string Scripted(const std::string& name, const std::string& className) {
    return "{\"Active\": true, \"Components\": {\"Name\": {\"name\": \"" + name +
           "\"}, \"ScriptComponent\": {\"className\": \"" + className + "\"}}}";
}

Entity FindNamed(const std::string& name) {
    Coordinator& world = RunningGame().coordinator;
    // Looks only at ids below the living count, which covers every entity as long as the ids run
    // from 0 without gaps.
    for (Entity e = 0; e < world.GetLivingEntityCount(); ++e)
        if (const Name* n = world.Find<Name>(e); n && n->name == name) return e;
    return NoEntity;
}

// Copies the script field's raw bytes into a T, so T must match the field's size and fit in 16
// bytes. If the script object or field is missing, the test is marked failed and the zeroed buffer
// gives a zero value.
template <typename T> T Field(Entity entity, const std::string& name) {
    unsigned char buffer[16] = {};
    auto instance = ScriptHost::GetInstance(entity);
    EXPECT_TRUE(instance && instance->ReadField(name, buffer)) << name;
    T value{};
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}

class MachineScripts : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream closes at the end of this statement, so the scene is fully on disk
        // before LoadScene reads it.
        std::ofstream(GameRoot() / "Assets/Scenes/Machines.scene")
            << "{\"Entities\": [" << Scripted("Walker", "Machines.Walker") << ","
            << Scripted("Switcher", "Machines.Switcher") << "," << Scripted("Stranger", "Machines.Stranger") << "]}";
        // The capture has to be in place before the load, because the machine's first message is
        // printed during it.
        LogCapture out(LogLevel::Debug);
        RunningGame().scenes.LoadScene("../Assets/Scenes/Machines.scene");
        RunningGame().run.engineMode = 1;
        started = out.Text();
    }
    void TearDown() override {
        RunningGame().scenes.ExitCurrentScene();
        RunningGame().coordinator.ResetAll();
        // The tests press the minus key and never release it; a fresh manager keeps that from
        // reaching the next test.
        RunningGame().input = InputManager{};
    }
    // One frame as the main loop runs it; what the states printed.
    std::string Frame() {
        LogCapture out(LogLevel::Debug);
        RunningGame().scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 0);
        // Ends the key's "just pressed" state after the update, so one press is seen in one frame
        // only.
        RunningGame().input.EndFrame();
        return out.Text();
    }
    static void Minus(int action) { RunningGame().input.OnKey(GLFW_KEY_MINUS, action); }

    std::string started;
};

} // namespace

TEST_F(MachineScripts, AScriptGivesItsEntityAMachineThatTheSceneRunsAndTheMinusKeySwitches) {
    const Entity walker = FindNamed("Walker");
    ASSERT_NE(walker, NoEntity);
    EXPECT_TRUE(Field<bool>(walker, "hasMachine"));
    EXPECT_NE(started.find("No states found. Initializing with IdleState.\n"), std::string::npos) << started;

    std::string printed = Frame();
    EXPECT_EQ(Field<std::int32_t>(walker, "state"), 1);
    EXPECT_NE(printed.find("Updating Idle State\n"), std::string::npos) << printed;

    Minus(GLFW_PRESS);
    printed = Frame(); // the scripts run first, then the machines: the switch shows in the next frame
    EXPECT_NE(printed.find("Updating Idle State\nExiting Idle State\nEntering Move State\n"), std::string::npos) << printed;
    // The script reads its state before the machine runs, so it needs this further frame to see 2
    // in place of 1.
    Frame();
    EXPECT_EQ(Field<std::int32_t>(walker, "state"), 2);
}

TEST_F(MachineScripts, ATransitionAddedFromCSharpFiresOnTheNextUpdate) {
    const Entity switcher = FindNamed("Switcher");
    ASSERT_NE(switcher, NoEntity);
    Frame(); // the machine's first update takes the transition
    Frame();
    EXPECT_EQ(Field<std::int32_t>(switcher, "state"), 2);
}

TEST_F(MachineScripts, NoMachineForAnEntityThatDoesNotExist) {
    // A false that came from a failed read would still fail the test, since Field checks that the
    // script object and the field exist.
    EXPECT_FALSE(Field<bool>(FindNamed("Stranger"), "gotMachine"));
}

TEST_F(MachineScripts, MachinesGoWithTheirSceneAndAnInactiveEntitysMachineRestsWhileTheScriptRuns) {
    const Entity walker = FindNamed("Walker");
    RunningGame().coordinator.SetActive(walker, false);
    Minus(GLFW_PRESS);
    Frame();
    // If the machine were running, the first frame would switch it and this second one would show
    // 2 to the script.
    Frame();
    EXPECT_EQ(Field<std::int32_t>(walker, "state"), 1);
    // TearDown repeats these two calls, so both have to stand being run with no scene left.
    RunningGame().scenes.ExitCurrentScene();
    RunningGame().coordinator.ResetAll();
    EXPECT_EQ(RunningGame().coordinator.Find<StateMachineComponent>(walker), nullptr);
}
