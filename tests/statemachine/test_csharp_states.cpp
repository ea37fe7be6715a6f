// States written in C# in a running scene: the machine's calls of OnEnter, OnUpdate and OnExit,
// conditions, changes asked for inside a state, exceptions, and machines given by scene files.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/AppWindow.h"
#include "app/Application.h"
#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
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

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk-states-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        GameRoot() = pattern;
        for (const char* folder : {"bin", "Assets/Scripts", "Assets/Scenes", "SandBoxProject/Assets/Scripts"})
            fs::create_directories(GameRoot() / folder);
        fs::copy_file(VESK_TEST_SCRIPTCORE_DLL, GameRoot() / "Assets/Scripts/ScriptCore.dll");
        fs::copy_file(VESK_TEST_GAME_DLL, GameRoot() / "SandBoxProject/Assets/Scripts/SandBox.dll");
        fs::create_directory_symlink(VESK_TEST_SHADER_DIR, GameRoot() / "bin/Shaders");
        // The relative paths from here on, such as ../Assets, are taken from this folder, so the
        // change comes before the scan and the start of the runtime.
        fs::current_path(GameRoot() / "bin");
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");
        GetApplication().window = std::make_unique<AppWindow>("states", 64, 64, false);
        ASSERT_NE(GetWindowHandle(), nullptr) << GetApplication().window->failure;
        ASSERT_NE(gladLoadGL(glfwGetProcAddress), 0);
        ScriptHost::StartRuntime();
        // A fatal failure in a global environment keeps the tests from running, so missing C#
        // classes are reported once here and not by each case.
        ASSERT_TRUE(ScriptHost::HasClass("Probes.Case"));
        ASSERT_NE(ScriptHost::GetStateClass("Probes.Patrol"), nullptr);
    }
    void TearDown() override {
        // Backwards through SetUp: the runtime goes first, and the window before glfwTerminate,
        // which destroys windows that are left and would leave the AppWindow with a dead handle.
        ScriptHost::StopRuntime();
        GetApplication().window.reset();
        glfwTerminate();
        std::error_code ignored;
        // The process steps out of the folder before it is deleted; errors of the removal are
        // ignored and fail no test.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(GameRoot(), ignored);
    }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// The lines the states and scripts wrote (engine messages, which start with "[", left out), and the
// engine's warnings and errors apart (but the renderer's about the fonts this game folder lacks).
struct Run {
    std::string trace;
    std::string messages;
};

Run Collect(const LogCapture& log) {
    Run run;
    // "A.OnEnter" goes to the trace, a line like "[StateMachine] warning: ..." to the messages; an
    // engine line below warning level goes to neither.
    for (const auto& line : log.lines) {
        if (line.text.empty()) continue;
        if (line.text[0] != '[')
            run.trace += line.text + '\n';
        else if (line.level >= LogLevel::Warning && line.text.rfind("[RenderSystem]", 0) != 0)
            run.messages += line.text + '\n';
    }
    return run;
}

// Loads a scene of the given entities, runs `frames` frames as the main loop does, ends the scene.
struct Played {
    Run run;
    std::string current;
    std::string previous;
};

Played Play(const std::string& entities, int frames, const std::string& machineOf) {
    std::ofstream(GameRoot() / "Assets/Scenes/States.scene") << "{\"Entities\": [" << entities << "]}";
    Played played;
    {
        // Capturing starts before the load, so what states write when they are first entered is in
        // the trace; it is collected before the scene ends, so what they write on leaving it is
        // not.
        LogCapture log(LogLevel::Debug);
        RunningGame().scenes.LoadScene("../Assets/Scenes/States.scene");
        RunningGame().run.engineMode = 1;
        // 1/64 s is exact in binary, so the times the states print add up without error: 0,
        // 0.015625, 0.03125. With 0 frames, the trace holds only what loading the scene does.
        for (int frame = 0; frame < frames; ++frame)
            RunningGame().scenes.currentScene->Update(1.0 / 64.0, 1.0 / 64.0, 0);
        played.run = Collect(log);
    }
    Coordinator& world = RunningGame().coordinator;
    StateMachineSystem& machines = *RunningGame().systems.stateMachineSystem;
    // The entities are searched by name from id 0 up. If none has the name, both strings stay
    // empty, which no case expects, so the comparison fails.
    for (Entity e = 0; e < world.GetLivingEntityCount(); ++e)
        if (const Name* n = world.Find<Name>(e); n && n->name == machineOf) {
            played.current = machines.GetCurrentState(e);
            played.previous = machines.GetPreviousState(e);
        }
    // The states are read above, before this clears the world. Each case needs an empty one: the
    // expected messages name entities 0 and 1, and the world is shared by all tests.
    RunningGame().scenes.ExitCurrentScene();
    RunningGame().coordinator.ResetAll();
    return played;
}

std::string EntityJson(const std::string& name, const std::string& components) {
    // `components` is put in as it stands, with a comma before it only when there is any:
    // ("Other", "") gives an entity with a Name alone. Nothing is escaped, so names must not hold
    // quotes or backslashes.
    return "{\"Active\": true, \"Components\": {\"Name\": {\"name\": \"" + name + "\"}" +
           (components.empty() ? "" : ", " + components) + "}}";
}

std::string CaseEntities(int which) {
    // The order matters: Case is the first entity of the file and Other the second, which the
    // messages call entity 0 and entity 1. `which` reaches the script Probes.Case as its Int
    // parameter and selects what it sets up.
    return EntityJson("Case", "\"ScriptComponent\": {\"className\": \"Probes.Case\", \"parameters\": "
                              "{\"which\": {\"type\": \"Int\", \"value\": " +
                                  std::to_string(which) + "}}}") +
           "," + EntityJson("Other", "");
}

// The trace of a machine changing between A and B `changes` times, starting from entering A.
std::string PingPong(int changes) {
    std::string trace = "A.OnEnter\n";
    // Entering A counts as the first change, so `changes` of 16 adds fifteen pairs. Odd changes go
    // to B: the last, 15, leaves the machine in B with A before it.
    for (int change = 1; change < changes; ++change) {
        const bool toB = change % 2 == 1;
        trace += toB ? "A.OnExit\nB.OnEnter\n" : "B.OnExit\nA.OnEnter\n";
    }
    return trace;
}

struct MachineCase {
    const char* name;
    int which;
    int frames;
    std::string trace;
    const char* current;
    const char* previous;
    const char* message; // a part of the engine's warnings and errors; empty: there are none
};

// In the first case the first frame prints time 0 and updates A, the second prints 0.015625 and
// updates A, and the third prints 0.03125, where the condition holds: A is left and B entered,
// with no OnUpdate in that frame. The fourth updates B, its time starting at 0 again. In the
// exception cases the second frame shows what stayed: a throwing OnExit is tried again, while a
// throwing OnEnter counts as entered and B updates.
const MachineCase MachineCases[] = {
    {"a condition fires once it holds, the time in the state counting the updates", 0, 4,
     "A.OnEnter\ntime in A: 0\nA.OnUpdate\ntime in A: 0.015625\nA.OnUpdate\ntime in A: 0.03125\nA.OnExit\n"
     "B.OnEnter\ntime in A: 0\nB.OnUpdate\n",
     "B", "A", ""},
    {"conditions are tried in the order added and the first that holds wins", 1, 1,
     "A.OnEnter\nA.OnExit\nC.OnEnter\n", "C", "A", ""},
    {"a change asked for in OnUpdate is made once it returns", 2, 1,
     "A.OnEnter\nA.OnUpdate\nA.after\nA.OnExit\nB.OnEnter\n", "B", "A", ""},
    {"a change asked for in OnEnter follows it", 3, 1,
     "A.OnEnter\nA.OnExit\nB.OnEnter\nB.OnExit\nC.OnEnter\n", "C", "B", ""},
    {"a change asked for in OnExit is where the machine goes instead", 4, 1,
     "A.OnEnter\nA.OnExit\nC.OnEnter\n", "C", "A", ""},
    {"states changing back as they are entered stop after sixteen changes", 5, 0, PingPong(16), "B", "A",
     "[StateMachine] warning: the machine of entity 0 changed state 16 times in one update and stops in "
     "\"B\""},
    {"an exception in OnUpdate keeps the machine in its state", 6, 2, "A.OnEnter\nA.OnUpdate\nA.OnUpdate\n",
     "A", "None",
     "[ScriptHost] error: Exception in Probes.Traced.OnUpdate (entity 0): Probes.Fails: fails in OnUpdate"},
    {"an exception in OnExit keeps the machine in the state it was leaving", 7, 2,
     "A.OnEnter\nA.OnExit\nA.OnExit\n", "A", "None",
     "[ScriptHost] error: Exception in Probes.Traced.OnExit (entity 0): Probes.Fails: fails in OnExit"},
    {"an exception in OnEnter keeps the machine in the state it entered", 8, 2,
     "A.OnEnter\nA.OnExit\nB.OnEnter\nB.OnUpdate\n", "B", "A",
     "[ScriptHost] error: Exception in Probes.Traced.OnEnter (entity 0): Probes.Fails: fails in OnEnter"},
    {"a condition that throws counts as false", 9, 1, "A.OnEnter\nA.OnExit\nC.OnEnter\n", "C", "A",
     "[ScriptHost] error: Exception in the transition A -> B.condition (entity 0): Probes.Fails: fails in "
     "condition"},
    {"the two-argument transition always fires, a null condition never", 10, 1,
     "A.OnEnter\nA.OnExit\nB.OnEnter\n", "B", "A", ""},
    {"C# states sit beside the built-in ones, added by name as before", 11, 1,
     "No states found. Initializing with IdleState.\nEntering Idle State\nExiting Idle State\nA.OnEnter\n",
     "A", "Idle", ""},
    {"a C# state joins an empty machine, named after its class, with its owner and machine", 12, 1,
     "Counting.OnEnter owner=0 machine=0 owner object=Case\nCounting.OnUpdate 1\n", "Counting", "None", ""},
    {"one state object cannot serve two machines", 13, 0, "second machine takes it: False\nA.OnEnter\n", "A",
     "None",
     "[Scripting] warning: StateMachine.AddState: entity 1 gets no state: the state object serves the "
     "machine of "
     "entity 0 already"},
    {"a state changing a machine updated after it in the frame: that machine updates in its new state", 14, 1,
     "X.OnEnter\nset up\nA.OnEnter\nA.OnUpdate\nX.OnExit\nY.OnEnter\nY.OnUpdate\n", "A", "None", ""},
    {"a state giving a machine updated after it a transition: it fires in the same frame", 15, 1,
     "X.OnEnter\nset up\nA.OnEnter\nA.OnUpdate\nX.OnExit\nY.OnEnter\n", "A", "None", ""},
};

// GoogleTest calls this to print a parameter in its messages; without it the raw bytes of the
// struct would be shown. It is found by the type's namespace, so it must stay in the same one.
void PrintTo(const MachineCase& c, std::ostream* out) {
    *out << c.name;
}

class CSharpStates : public ::testing::TestWithParam<MachineCase> {};

// Each case runs twice: with the machines of C# states stepped in the managed pass, as the engine
// runs them, and with every machine updated by the engine itself, state method by state method.
TEST_P(CSharpStates, RunAsTheMachineCallsThem) {
    const MachineCase& c = GetParam();
    StateMachineSystem& machines = *RunningGame().systems.stateMachineSystem;
    MachineBatch* const pass = machines.batch;
    // Without a batch both rounds would be the same, and the first would test nothing of the
    // managed pass.
    ASSERT_NE(pass, nullptr);
    for (MachineBatch* batch : {pass, static_cast<MachineBatch*>(nullptr)}) {
        SCOPED_TRACE(batch ? "in the managed pass" : "updated by the engine");
        machines.batch = batch;
        const Played played = Play(CaseEntities(c.which), c.frames, "Case");
        EXPECT_EQ(played.run.trace, c.trace);
        EXPECT_EQ(played.current, c.current);
        EXPECT_EQ(played.previous, c.previous);
        // An empty `message` asks for no warnings or errors at all, while a given one only has to
        // occur among them.
        if (std::string(c.message).empty())
            EXPECT_EQ(played.run.messages, "");
        else
            EXPECT_NE(played.run.messages.find(c.message), std::string::npos) << played.run.messages;
    }
    // Reached even when a comparison fails, since EXPECT does not return. Without it the tests
    // that follow would run with no batch.
    machines.batch = pass;
}

INSTANTIATE_TEST_SUITE_P(Machines, CSharpStates, ::testing::ValuesIn(MachineCases),
                         [](const ::testing::TestParamInfo<MachineCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

std::string MachineEntity(const std::string& machine) {
    return EntityJson("Machine", "\"StateMachine\": " + machine);
}

// Put after the machine's entity in the scene: "ready=True" in the trace thus shows that a state
// is entered only once the script of a later entity has run OnInit too.
const std::string SetupEntity = EntityJson("Setup", "\"ScriptComponent\": {\"className\": \"Probes.Setup\"}");

struct SceneCase {
    const char* name;
    std::string machine;
    std::string trace;
    const char* current;
    const char* message;
};

// Each case runs one frame, so a built-in state writes one line on entering and one on updating. A
// C# state is listed by its full class name, Probes.Patrol, but the machine calls it Patrol. The
// two cases with "None" end with no state entered at all, so their traces are empty.
const SceneCase SceneCases[] = {
    {"a listed C# state is entered once every OnInit has run",
     R"({"States": ["Idle", "Probes.Patrol"], "Initial": "Probes.Patrol"})",
     "Patrol.OnEnter ready=True previous=None\n", "Patrol", ""},
    {"the initial state can be given by the state's own name",
     R"({"States": ["Probes.Patrol", "Idle"], "Initial": "Idle"})",
     "Entering Idle State\nUpdating Idle State\n", "Idle", ""},
    {"without an initial state the first listed is entered", R"({"States": ["Move", "Probes.Patrol"]})",
     "Entering Move State\nUpdating Move State\n", "Move", ""},
    {"a misspelt class is named with the nearest one, and the machine goes without it",
     R"({"States": ["Probes.Patrl", "Idle"], "Initial": "Idle"})",
     "Entering Idle State\nUpdating Idle State\n", "Idle",
     "[StateMachine] warning: entity 0 (\"Machine\") lists the state \"Probes.Patrl\", which is neither a "
     "built-in state "
     "nor a State class of the game assembly; its machine goes without it; did you mean \"Probes.Patrol\"?"},
    {"an initial state the machine lacks leaves it without a state",
     R"({"States": ["Idle"], "Initial": "Idel"})", "", "None",
     "[StateMachine] warning: entity 0 (\"Machine\") starts in \"Idel\", which is not one of its machine's "
     "states; the "
     "machine has no state until one is entered; did you mean \"Idle\"?"},
    {"states that are not a list of names are reported", R"({"States": "Idle"})", "", "None",
     "\"States\" expected a list of strings, found a string"},
};

void PrintTo(const SceneCase& c, std::ostream* out) {
    *out << c.name;
}

class SceneMachines : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneMachines, AreMadeAtTheSceneStart) {
    const SceneCase& c = GetParam();
    // The machine comes first, so it is the entity 0 of the expected messages.
    const Played played = Play(MachineEntity(c.machine) + "," + SetupEntity, 1, "Machine");
    EXPECT_EQ(played.run.trace, c.trace);
    EXPECT_EQ(played.current, c.current);
    if (std::string(c.message).empty())
        EXPECT_EQ(played.run.messages, "");
    else
        EXPECT_NE(played.run.messages.find(c.message), std::string::npos) << played.run.messages;
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneMachines, ::testing::ValuesIn(SceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

} // namespace
