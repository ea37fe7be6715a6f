// The demo game's scripts in their own scenes: keyboard running, the following camera held inside
// the level, coins and the score, hazards and lives, the goal, Escape back to the title.
#include "tests/scripting_api/ScriptApiFixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "input/InputManager.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "platform/Window.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "statemachine/StateMachineSystem.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

Entity FindNamed(const std::string& name) {
    Coordinator& world = RunningGame().coordinator;
    for (Entity e : world.LivingIds())
        if (const Name* n = world.Find<Name>(e); n && n->name == name) return e;
    return NoEntity;
}

std::size_t CountNamed(const std::string& name) {
    Coordinator& world = RunningGame().coordinator;
    std::size_t count = 0;
    for (Entity e : world.LivingIds())
        if (const Name* n = world.Find<Name>(e); n && n->name == name) ++count;
    return count;
}

class DemoScriptsTest : public ScriptApiTest {
protected:
    void SetUp() override {
        // The broad-phase grid follows the camera in use, as in the running engine.
        RunningGame().systems.physicsSystem->cameraSource = [] {
            Coordinator& world = RunningGame().coordinator;
            const Entity camera = StartedGraphics().mainCamera;
            if (world.Find<Camera>(camera)) {
                const vec3 p = world.GetComponent<Transform>(camera).position;
                return vec2{p.x, p.y};
            }
            return vec2{StartedGraphics().defaultCamera.eye.x, StartedGraphics().defaultCamera.eye.y};
        };
        RunningGame().input = InputManager{};
        RunningGame().scenes.LoadScene("../Assets/Scenes/Play.scene");
        RunningGame().run.engineMode = 1;
        player = FindNamed("Player");
        camera = FindNamed("Main Camera");
        ASSERT_NE(player, NoEntity);
        ASSERT_NE(camera, NoEntity);
    }
    void TearDown() override {
        RunningGame().scenes.ExitCurrentScene();
        RunningGame().systems.physicsSystem->cameraSource = nullptr;
        RunningGame().input = InputManager{};
        ScriptApiTest::TearDown();
    }

    // One frame as the main loop runs it: the scene update with one fixed step, then the input step.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            RunningGame().scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 1);
            RunningGame().input.EndFrame();
        }
    }
    static void Key(int key, int action) { RunningGame().input.OnKey(key, action); }
    vec2 PlayerPosition() { return World().GetComponent<Rigidbody2D>(player).pos; }
    vec3 CameraPosition() { return World().GetComponent<Transform>(camera).position; }

    void Tap(int key) {
        Key(key, GLFW_PRESS);
        Frames(1);
        Key(key, GLFW_RELEASE);
        Frames(1);
    }

    Entity player = NoEntity;
    Entity camera = NoEntity;
};

// The camera's centre while it shows the level's west edge: the edge plus half the 1920-wide view.
constexpr float WestmostView = -1600.0f + 960.0f;

} // namespace

TEST_F(DemoScriptsTest, PlayerRunsWithTheKeyboardLandsAndTheCameraFollowsInsideTheLevel) {
    Frames(60); // lands on the ground; the player starts near the west edge, which the view never passes
    const vec2 start = PlayerPosition();
    EXPECT_FLOAT_EQ(World().GetComponent<Rigidbody2D>(player).vel.x, 0.0f);
    EXPECT_LT(start.x, WestmostView);
    EXPECT_FLOAT_EQ(CameraPosition().x, WestmostView);

    Key(GLFW_KEY_D, GLFW_PRESS);
    Frames(30);
    Key(GLFW_KEY_D, GLFW_RELEASE);
    const vec2 moved = PlayerPosition();
    EXPECT_NEAR(moved.x - start.x, 420.0f * 29 / 60, 20.0f); // the run speed, from the frame after the press
    EXPECT_NEAR(moved.y, start.y, 1.0f);                     // still on the ground

    // Away from the edges the camera glides after the player.
    SetPosition(World(), player, {0.0f, -300.0f});
    Frames(90);
    EXPECT_NEAR(CameraPosition().x, PlayerPosition().x, 5.0f);
    EXPECT_GT(CameraPosition().y, PlayerPosition().y); // it looks ahead, above the player

    const float ground = PlayerPosition().y;
    Key(GLFW_KEY_SPACE, GLFW_PRESS);
    Frames(10);
    Key(GLFW_KEY_SPACE, GLFW_RELEASE);
    EXPECT_GT(PlayerPosition().y, ground + 50.0f);
}

TEST_F(DemoScriptsTest, CratesMadeFromAPrefabFallThroughTheLevelAndGo) {
    EXPECT_EQ(CountNamed("Falling Crate"), 0u);
    Frames(10);
    const Entity first = FindNamed("Falling Crate");
    ASSERT_NE(first, NoEntity) << "the spawner drops its first crate at once";
    EXPECT_TRUE(World().GetComponent<Renderer>(first).meshCreated);
    EXPECT_EQ(World().GetComponent<Name>(first).prefabPath, "../Assets/Prefabs/Crate.prefab");
    const float startY = World().GetComponent<Rigidbody2D>(first).pos.y;
    const std::uint32_t generation = World().Generation(first);
    Frames(60);
    EXPECT_LT(World().GetComponent<Rigidbody2D>(first).pos.y, startY - 100.0f) << "it falls";
    // A crate falls out of the level in about 2.2 s and one comes every 2.5 s: never more than two.
    Frames(600);
    EXPECT_NE(World().Generation(first), generation) << "destroyed (its id may name a newer crate by now)";
    EXPECT_GE(CountNamed("Falling Crate"), 1u);
    EXPECT_LE(CountNamed("Falling Crate"), 2u);
}

TEST_F(DemoScriptsTest, TouchingACoinCollectsItOnceAndScores) {
    Frames(5);
    const Entity hud = FindNamed("Hud");
    ASSERT_NE(hud, NoEntity);
    EXPECT_EQ(World().GetComponent<Textbox>(hud).text.rfind("Score: 0   Lives: 3 ", 0), 0u);
    const Entity coin = FindNamed("Coin 1");
    ASSERT_NE(coin, NoEntity);
    const vec2 at = World().GetComponent<Rigidbody2D>(coin).pos;
    const std::uint32_t living = World().GetLivingEntityCount();
    SetPosition(World(), player, at);
    Frames(5);
    // Collected coins are destroyed: gone with their picture and box.
    EXPECT_FALSE(World().IsAlive(coin));
    EXPECT_EQ(FindNamed("Coin 1"), NoEntity);
    EXPECT_LE(World().GetLivingEntityCount(), living - 1 + CountNamed("Falling Crate"));
    SetPosition(World(), player, at + vec2{0, 200});
    Frames(5);
    SetPosition(World(), player, at); // nothing is there to be collected again
    Frames(5);
    EXPECT_EQ(World().GetComponent<Textbox>(hud).text.rfind("Score: 100   Lives: 3 ", 0), 0u);
}

TEST_F(DemoScriptsTest, ReachingTheGoalOpensTheClosingScreen) {
    Frames(5);
    const Entity goal = FindNamed("Goal");
    ASSERT_NE(goal, NoEntity);
    // Bodies take part in physics near the camera only: it has to catch up with the player first.
    SetPosition(World(), player, World().GetComponent<Rigidbody2D>(goal).pos);
    Frames(60);
    EXPECT_EQ(FindNamed("Player"), NoEntity);
    const Entity heading = FindNamed("Title");
    ASSERT_NE(heading, NoEntity);
    EXPECT_EQ(World().GetComponent<Textbox>(heading).text, "You made it!");
    const Entity score = FindNamed("Score Text");
    ASSERT_NE(score, NoEntity);
    EXPECT_EQ(World().GetComponent<Textbox>(score).text, "Score: 0    Coins: 0 of 8");
}

TEST_F(DemoScriptsTest, FallingOntoTheSpikesCostsALifeAndTheLastOneEndsTheRun) {
    Frames(60);
    const vec2 start = PlayerPosition();
    const Entity spikes = FindNamed("Spikes West");
    ASSERT_NE(spikes, NoEntity);
    const vec2 above = World().GetComponent<Rigidbody2D>(spikes).pos + vec2{0, 60};
    SetPosition(World(), player, above);
    Frames(30);
    EXPECT_LT(std::abs(PlayerPosition().x - start.x), 60.0f) << "back at the start";
    EXPECT_EQ(World().GetComponent<Textbox>(FindNamed("Hud")).text.rfind("Score: 0   Lives: 2 ", 0), 0u);

    for (int life = 2; life > 0 && FindNamed("Player") != NoEntity; --life) {
        Frames(60); // past the moment after a hurt in which nothing hurts
        SetPosition(World(), player, above);
        Frames(30);
    }
    EXPECT_EQ(FindNamed("Player"), NoEntity);
    ASSERT_NE(FindNamed("Title"), NoEntity);
    EXPECT_EQ(World().GetComponent<Textbox>(FindNamed("Title")).text, "Out of lives");
}

// A saw runs to and fro along its travel, so it comes back to where it started.
TEST_F(DemoScriptsTest, ASawMovesAlongItsTravelAndBack) {
    const Entity saw = FindNamed("Saw East");
    ASSERT_NE(saw, NoEntity);
    const vec2 start = World().GetComponent<Rigidbody2D>(saw).pos;
    Frames(120); // half of its four-second period: the far end
    EXPECT_NEAR(World().GetComponent<Rigidbody2D>(saw).pos.x, start.x + 520.0f, 5.0f);
    EXPECT_NEAR(World().GetComponent<Rigidbody2D>(saw).pos.y, start.y, 0.01f);
    Frames(120);
    EXPECT_NEAR(World().GetComponent<Rigidbody2D>(saw).pos.x, start.x, 5.0f);
}

// Saw East runs on its scene file's machine of C# states: it patrols its travel, gives chase when the
// player comes near, tires after three seconds and is harmless while stunned, then patrols again.
TEST_F(DemoScriptsTest, SawEastChasesANearPlayerThenTiresAndIsHarmlessWhileStunned) {
    const Entity saw = FindNamed("Saw East");
    ASSERT_NE(saw, NoEntity);
    StateMachineSystem& machines = *RunningGame().systems.stateMachineSystem;
    auto sawX = [&] { return World().GetComponent<Rigidbody2D>(saw).pos.x; };
    const float start = sawX();
    Frames(1);
    EXPECT_EQ(machines.GetCurrentState(saw), "SawPatrol");

    // Floating above the saw's stretch, out of its reach, near its far end.
    Rigidbody2D& body = World().GetComponent<Rigidbody2D>(player);
    body.gravity = 0.0f;
    body.vel = {0.0f, 0.0f};
    SetPosition(World(), player, {start + 480.0f, World().GetComponent<Rigidbody2D>(saw).pos.y + 200.0f});
    Frames(2);
    EXPECT_EQ(machines.GetCurrentState(saw), "SawChase");
    EXPECT_EQ(machines.GetPreviousState(saw), "SawPatrol");
    const float chaseFrom = sawX();
    Frames(60);
    EXPECT_NEAR(sawX(), std::min(chaseFrom + 360.0f, start + 480.0f), 10.0f) << "it runs after the player";

    Frames(120); // three seconds of chasing in all
    EXPECT_EQ(machines.GetCurrentState(saw), "SawStunned");
    EXPECT_TRUE(Field<bool>(saw, "harmless"));
    const float stunnedAt = sawX();
    Frames(60);
    EXPECT_FLOAT_EQ(sawX(), stunnedAt) << "a stunned saw stands still";

    Frames(61); // two seconds stunned: it patrols again, sees the player and chases once more
    EXPECT_FALSE(Field<bool>(saw, "harmless"));
    EXPECT_EQ(machines.GetCurrentState(saw), "SawChase");
}

TEST_F(DemoScriptsTest, EscapeInTheLevelGoesBackToTheTitle) {
    Frames(2);
    Tap(GLFW_KEY_ESCAPE);
    EXPECT_EQ(FindNamed("Player"), NoEntity);
    EXPECT_NE(FindNamed("Title Screen"), NoEntity);
}

// The player's sheet has a row of four frames per pose: idle, run, jump; running left mirrors it.
TEST_F(DemoScriptsTest, PlayerShowsTheIdleRunAndJumpRowsOfItsSheet) {
    Frames(60);
    const Animation& animation = World().GetComponent<Animation>(player);
    auto row = [&] { return animation.currentFrame / 4; };
    EXPECT_TRUE(World().GetComponent<Renderer>(player).isAnimated);
    EXPECT_EQ(row(), 0u) << "idle on the ground";
    EXPECT_TRUE(animation.isLooping);

    Key(GLFW_KEY_A, GLFW_PRESS);
    Frames(20);
    EXPECT_EQ(row(), 1u) << "running";
    EXPECT_LT(World().GetComponent<Transform>(player).scale.x, 0.0f) << "facing left";
    Key(GLFW_KEY_A, GLFW_RELEASE);
    Frames(3);
    EXPECT_EQ(row(), 0u);

    Key(GLFW_KEY_SPACE, GLFW_PRESS);
    Frames(30);
    Key(GLFW_KEY_SPACE, GLFW_RELEASE);
    EXPECT_EQ(animation.currentFrame, 11u) << "the jump plays once and stays on its last frame";
    EXPECT_FALSE(animation.isLooping);
}

// The title menu's buttons are UI images picked in the UI picking image under the mouse.
TEST_F(DemoScriptsTest, TheTitleMenuLightsTheButtonUnderTheMouseAndAClickOpensItsScene) {
    RunningGame().scenes.LoadScene("../Assets/Scenes/Main.scene");
    const Entity menu = FindNamed("Title Screen");
    const Entity physics = FindNamed("Physics Button");
    ASSERT_NE(menu, NoEntity);
    ASSERT_NE(physics, NoEntity);
    // The intro plays first; a key skips it and the menu shows from the next frame on.
    Frames(1);
    EXPECT_TRUE(Field<bool>(menu, "introPlaying"));
    Tap(GLFW_KEY_SPACE);
    EXPECT_FALSE(Field<bool>(menu, "introPlaying"));
    const std::string idle = World().GetComponent<Renderer>(physics).textureFile;
    const UI& button = World().GetComponent<UI>(physics);
    const WindowSize window = GetWindowSize();
    InputManager& input = RunningGame().input;
    input.mouseX = (button.position.x + button.size.x / 2) * window.width;
    input.mouseY = (1.0f - (button.position.y + button.size.y / 2)) * window.height;
    Frames(2); // the first frame draws the picking image the second one reads
    EXPECT_EQ(Field<std::int32_t>(menu, "hovered"), 1);
    EXPECT_NE(World().GetComponent<Renderer>(physics).textureFile, idle) << "the hovered button lights up";

    input.mouseX = 2;
    input.mouseY = 2;
    Frames(2);
    EXPECT_EQ(Field<std::int32_t>(menu, "hovered"), -1);
    EXPECT_EQ(World().GetComponent<Renderer>(physics).textureFile, idle);

    input.mouseX = (button.position.x + button.size.x / 2) * window.width;
    input.mouseY = (1.0f - (button.position.y + button.size.y / 2)) * window.height;
    Frames(2);
    RunningGame().input.OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    Frames(1);
    EXPECT_NE(FindNamed("Stacked Crate 1"), NoEntity) << "the physics playground is running";
}

namespace {

// Runs a program found on the PATH with the given arguments (no shell) and returns its exit code.
int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The project file is what a rebuild while the game runs compiles: from its place in a game folder it
// must find the core library and build every script.
TEST(DemoProjectFile, BuildsTheScriptsWithTheMonoBuildToolInsideAGameFolder) {
    namespace fs = std::filesystem;
    const fs::path game = ScriptApiEnvironment::GameDir();
    const fs::path project = game / "SandBoxProject/SandBox/SandBox";
    fs::create_directories(project);
    for (const auto& file : fs::directory_iterator(VESK_TEST_PROJECT_DIR))
        if (file.is_regular_file()) fs::copy_file(file.path(), project / file.path().filename());
    const fs::path output = game / "bin/tmp_build";

    const int exitCode = RunProgram({"xbuild", "/nologo", "/v:minimal", "/p:Configuration=Debug",
                                     "/p:OutputPath=" + output.string() + "/",
                                     "/p:IntermediateOutputPath=" + (output / "obj").string() + "/",
                                     (project / "SandBox.csproj").string()});
    ASSERT_EQ(exitCode, 0);
    EXPECT_TRUE(fs::exists(output / "SandBox.dll"));
    EXPECT_FALSE(fs::exists(output / "ScriptCore.dll")); // the engine's copy is the one that is loaded
}
