/*
 * Builds a tiny script game in a temporary folder and runs it inside the test process, so that
 * tests can edit its sources and assets and watch the running game pick them up. Start lays out
 * the files, compiles the probe script, opens an offscreen GL window, starts the script runtime
 * and the watcher, and loads the scene; each step relies on those before it. Tests then drive
 * frames through RunFor or RunUntil, which also run the tasks posted to the main thread, and Stop
 * takes everything down again. The folder and the window live in function-local statics, so there
 * is one such game per process.
 */
#include "app/HeadlessWindow.h"
#include "tests/hot_reload/HotReloadGame.h"

#include <glad/gl.h>

#include <stdlib.h>

#include <fstream>
#include <thread>

#include "app/Application.h"
#include "app/engine/AssetReload.h"
#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "render/GraphicsManager.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"
#include "tests/support/RunningGame.h"

namespace reload {

namespace fs = std::filesystem;
using namespace vesk;

namespace {
// The program's offscreen window while a test needs GL.
std::unique_ptr<vesk::HeadlessWindow>& OffscreenWindow() {
    // Filled by Start and emptied by Stop, so the GL context ends at a chosen point of the
    // teardown and not at program exit.
    static std::unique_ptr<vesk::HeadlessWindow> window;
    return window;
}


fs::path& RootStorage() {
    static fs::path root;
    return root;
}

// Replaces a file that exists. The stream is a temporary, closed at the end of its statement, so
// the text has left the program's buffer when this returns.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// "stored" is preset by the scene file; the test overwrites it at run time to see which value a reload keeps.
constexpr const char* Scene = R"({"Entities": [{"Active": true, "Components": {
    "Name": {"name": "Probe"},
    "Transform": {"scale": {"x": 1.0, "y": 1.0, "z": 1.0}},
    "ScriptComponent": {"className": "Reload.Probe", "parameters": {"stored": {"type": "Int", "value": 7}}}}}]})";

} // namespace

// The version is a literal inside OnUpdate, so the field tells which code ran last: after a reload
// to ProbeSource(2) it turns 2 only once the new code has updated. A storedStart of "5" gives
// "public int stored = 5;", an empty one no initialiser. The extra members go inside the class,
// after OnUpdate.
std::string ProbeSource(int version, const std::string& extraMembers, const std::string& storedStart) {
    return "using ScriptCore;\n"
           "namespace Reload\n{\n"
           "    public class Probe : Entity\n    {\n"
           "        public int version;\n"
           "        public int stored" + (storedStart.empty() ? "" : " = " + storedStart) + ";\n"
           "        public int inits;\n"
           "        public int updates;\n"
           "        void OnInit() { inits++; }\n"
           "        void OnUpdate(float seconds) { version = " +
           std::to_string(version) + "; updates++; }\n" + extraMembers +
           "    }\n}\n";
}

bool Game::Start(std::string& problem) {
    std::string pattern = (fs::temp_directory_path() / "vesk-reload-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so the pattern holds the real folder
    // afterwards.
    if (!mkdtemp(pattern.data())) {
        problem = "no temporary folder";
        return false;
    }
    const fs::path root = pattern;
    // Must be set before the first use of Sources(), which builds its path from it.
    RootStorage() = root;
    fs::create_directories(root / "bin");
    fs::create_directories(root / "Assets/Scripts");
    fs::copy_file(VESK_TEST_SCRIPTCORE_DLL, root / "Assets/Scripts/ScriptCore.dll");
    fs::create_directories(Sources());
    fs::copy_file(VESK_TEST_PROJECT_FILE, Sources() / "SandBox.csproj"); // the demo game's project file
    WriteText(Sources() / "Probe.cs", ProbeSource(1));
    WriteText(Sources() / "Spare.cs", "namespace Reload { public class Spare { } }\n");
    WriteText(root / "Assets/Scenes/Reload.scene", Scene);
    WriteText(root / "Assets/Scenes/Loading Screen.scene", R"({"Entities": []})");
    // A copy: the tests save programs of their own into it.
    fs::copy(VESK_TEST_SHADER_DIR, root / "bin/Shaders", fs::copy_options::recursive);
    // The relative paths from here on, "../Assets" and "../SandBoxProject", count from bin, so
    // this has to come before the build and the asset scan.
    fs::current_path(root / "bin");

    // The first assembly is made the way every reload makes it.
    if (!BuildManagedScripts("../SandBoxProject/Assets/Scripts/SandBox.dll")) {
        problem = "the probe project did not build";
        return false;
    }
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");
    // No display needed: the offscreen window of a headless run.
    OffscreenWindow() = std::make_unique<HeadlessWindow>();
    std::string failure;
    if (!OffscreenWindow()->Open({64, 64}, failure)) {
        problem = "no GL context: " + failure;
        return false;
    }
    ScriptHost::StartRuntime();
    if (!ScriptHost::HasClass("Reload.Probe")) {
        problem = "the probe class was not found";
        return false;
    }
    // Saved assets reach the game as the engine's own start-up wires them.
    GameParts& game = RunningGame();
    const AssetReloadParts parts{game.assets, game.audio, game.coordinator, game.graphics, game.scenes, game.systems};
    // The callback outlives this function, so it captures the parts by value; a reference to the
    // local would dangle. Work handed to PostMainThreadTask waits until Frame runs the main
    // thread's tasks, so a reload needs frames to go on.
    if (!StartHotReload([](std::function<void()> task) { PostMainThreadTask(std::move(task)); }, ScriptFolderReturnWait,
                        AssetWatch{{AssetRoot, ShaderRoot},
                              [parts](const std::vector<std::string>& files) { ReloadSavedAssets(parts, files); }})) {
        problem = "the sources are not watched";
        return false;
    }
    LoadScene();
    return true;
}

void Game::LoadScene() {
    // After ExitCurrentScene the old entities are still stored; a scene change would reset them.
    if (!RunningGame().scenes.currentScene) RunningGame().coordinator.ResetAll();
    // Relative to the bin folder Start made current. The scene file sets "stored" to 7 again.
    RunningGame().scenes.LoadScene("../Assets/Scenes/Reload.scene");
    RunningGame().run.engineMode = 1;
}

void Game::Stop() {
    // The watcher stops first, so no reload starts during the teardown. The scene is left while
    // the script runtime and the GL context it may use still exist.
    StopHotReload();
    RunningGame().scenes.ExitCurrentScene();
    ScriptHost::StopRuntime();
    OffscreenWindow().reset();
    std::error_code ignored;
    // The working directory is inside the folder about to be deleted, so it moves out first.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(RootStorage(), ignored);
}

fs::path Game::Root() { return RootStorage(); }
fs::path Game::Sources() { return RootStorage() / "SandBoxProject/SandBox/SandBox"; }

Entity Game::Probe() {
    Coordinator& world = RunningGame().coordinator;
    // Gives the first entity with that name, or NoEntity when there is none. Entities without a
    // Name are skipped by the null check.
    for (Entity e = 0; e < world.GetLivingEntityCount(); ++e)
        if (const Name* name = world.Find<Name>(e); name && name->name == "Probe") return e;
    return NoEntity;
}

namespace {
void Frame() {
    // Each frame advances the game by 1/60 s whatever the clock says. There may be no scene after
    // ExitCurrentScene; the tasks below run all the same. They come after the update, so a reload
    // never swaps scripts in the middle of one.
    if (IScene* scene = RunningGame().scenes.currentScene.get()) scene->Update(1.0 / 60.0, 1.0 / 60.0, 1);
    RunningGame().input.EndFrame();
    GetApplication().RunMainThreadTasks();
    // Leaves processor time to the threads that watch and build.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
} // namespace

void Game::RunFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) Frame();
}

bool Game::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        Frame();
        // Asked only after a whole frame, tasks included, so a reload applied in that frame
        // already counts. With a timeout of 0 no frame runs and the condition is not asked.
        if (done()) return true;
    }
    return false;
}

} // namespace reload
