/*
 * Builds a throwaway game folder, moves the process into its bin/, opens the window and starts the
 * script runtime, once for the whole test program. Each test then adds scripted entities to the
 * one shared coordinator, binds them with StartScripts, and has its teardown empty that
 * coordinator for the next test.
 */
#include "tests/scripting_api/ScriptApiFixture.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/AppWindow.h"
#include "assets/AssetManager.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {
fs::path& GameDirStorage() {
    static fs::path dir;
    return dir;
}
} // namespace

fs::path ScriptApiEnvironment::GameDir() { return GameDirStorage(); }

void ScriptApiEnvironment::SetUp() {
    // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the real folder name.
    std::string pattern = (fs::temp_directory_path() / "vesk-script-api-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path game = pattern;
    GameDirStorage() = game;
    fs::create_directories(game / "bin");
    fs::create_directories(game / "Assets/Scripts");
    fs::create_directories(game / "Assets/Scenes");
    fs::create_directories(game / "SandBoxProject/Assets/Scripts");
    fs::copy_file(VESK_TEST_SCRIPTCORE_DLL, game / "Assets/Scripts/ScriptCore.dll");
    fs::copy_file(VESK_TEST_GAME_DLL, game / "SandBoxProject/Assets/Scripts/SandBox.dll");
#ifdef VESK_TEST_GAME_SCENES
    for (const auto& scene : fs::directory_iterator(VESK_TEST_GAME_SCENES))
        fs::copy_file(scene.path(), game / "Assets/Scenes" / scene.path().filename());
#endif
#ifdef VESK_TEST_GAME_ASSETS
    // The game's drawn images, fonts, prefabs and the engine's shaders, so its frames are drawn as they are played.
    // Copied, not linked: the asset scan does not follow linked folders.
    for (const char* folder : {"Generated", "Fonts", "Prefabs"})
        fs::copy(fs::path(VESK_TEST_GAME_ASSETS) / folder, game / "Assets" / folder, fs::copy_options::recursive);
    // A link does here because bin/ lies outside Assets, the folder that is scanned.
    fs::create_directory_symlink(VESK_TEST_SHADER_DIR, game / "bin/Shaders");
#endif
    fs::create_directories(game / "Assets/Textures");
    fs::copy_file(VESK_TEST_RED_PNG, game / "Assets/Textures/red.png");
    std::ofstream(game / "Assets/Textures/red.png.meta") << "UUID: probe-red-texture\n";
    // Relative paths count from here on: "../Assets" in the scan below means the Assets folder
    // just filled.
    fs::current_path(game / "bin");
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");

    GetApplication().window = std::make_unique<AppWindow>("script api", 64, 64, false);
    ASSERT_NE(GetWindowHandle(), nullptr) << GetApplication().window->failure;
    // Loading GL functions needs a current context, so the window comes first; 0 means that
    // loading failed.
    ASSERT_NE(gladLoadGL(glfwGetProcAddress), 0);

    ScriptHost::StartRuntime();
    ASSERT_NE(ScriptHost::GetCoreImage(), nullptr);
    ASSERT_NE(ScriptHost::GetGameImage(), nullptr);
}

void ScriptApiEnvironment::TearDown() {
    ScriptHost::StopRuntime();
    // The window goes before glfwTerminate, which ends GLFW and destroys any window still open.
    GetApplication().window.reset();
    glfwTerminate();
    std::error_code ignored;
    // Step out of the folder before deleting it, since the working directory was its bin/.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(GameDirStorage(), ignored);
}

Entity ScriptApiTest::MakeScripted(const std::string& className) {
    const Entity entity = World().CreateEntity();
    World().AddComponent(entity, ScriptComponent{className});
    return entity;
}

// Call this after MakeScripted, which only adds the component; the flag tells TearDown that there
// is a scene to end.
void ScriptApiTest::StartScripts() {
    ScriptHost::BeginScene(&World(), RunningGame().systems.cameraSystem);
    sceneBegun = true;
    ScriptHost::CreateAllInstances();
}

void ScriptApiTest::TearDown() {
    // The scene ends while its entities still exist; ResetAll follows.
    if (sceneBegun) ScriptHost::EndScene();
    World().ResetAll();
}

// Registered during static initialization, before the tests run; GoogleTest owns and deletes the
// object.
static ::testing::Environment* const scriptApiEnvironment =
    ::testing::AddGlobalTestEnvironment(new ScriptApiEnvironment);
