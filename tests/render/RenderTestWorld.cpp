/*
 * Runs the engine's real renderer inside tests, with one window and GL context for the whole
 * process, and reads pixels back. A global environment builds the game folder, scans its images
 * and starts the graphics once; the fixture then empties the shared storage around each test. A
 * test adds sprites and cameras, calls StartScene, then Frame as often as it needs, and EndScene
 * if it wants a second scene. Since the tests share one running game, TearDown ends a scene that
 * is still running before it resets the storage.
 */
#include "tests/render/RenderTestWorld.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/Application.h"
#include "assets/AssetManager.h"
#include "render/RenderRecords.h"
#include "render/RenderTargets.h"
#include "scene/SceneManager.h"
#include "tests/support/GameFolder.h"
#include "tools/imagegen/StbImageWrite.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

// Writes the picture and a .meta file beside it holding the UUID, which is the name sprites use
// for their image.
void WriteSolidImage(const GameFolder& folder, const std::string& name, const std::string& uuid, Rgba colour) {
    std::array<unsigned char, 8 * 8 * 4> pixels{};
    // The four channels repeat through the buffer: byte 5 is 5 % 4 = 1, the green of the second
    // pixel.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(colour[i % 4]);
    const fs::path path = folder.Root() / "Assets" / "Images" / name;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(stbi_write_png(path.c_str(), 8, 8, 4, pixels.data(), 8 * 4));
    folder.Write(fs::path("Assets") / "Images" / (name + ".meta"), "UUID: " + uuid + "\n");
}

// The game folder and the window live for the whole process; every test starts from empty storage.
class RenderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<GameFolder>();
        folder->Link("bin/Shaders", VESK_SHADER_SOURCE_DIR);
        WriteSolidImage(*folder, "red.png", RedImage, RedPixel);
        WriteSolidImage(*folder, "green.png", GreenImage, GreenPixel);
        WriteSolidImage(*folder, "blue.png", BlueImage, BluePixel);
        // The two fonts every render start preloads.
        const char* const fonts[][2] = {{"a.ttf", "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652"},
                                        {"b.ttf", "19362e7addd-433dbcd9e6704b6b-d989932085e7eb53"}};
        for (const auto& [name, uuid] : fonts) {
            folder->Link(fs::path("Assets") / "Fonts" / name, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            folder->Write(fs::path("Assets") / "Fonts" / (std::string(name) + ".meta"), "UUID: " + std::string(uuid) + "\n");
        }
        // Relative paths start from bin, as in a real game folder, so this must come before the
        // scan of "../Assets" and the start of the graphics.
        fs::current_path(folder->Bin());
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");

        // The order is fixed: the window brings the GL context, the GL functions can be loaded
        // once a context is current, and the graphics start needs those functions.
        GetApplication().window = std::make_unique<AppWindow>("render test", WindowWidth, WindowHeight, false);
        ASSERT_NE(GetWindowHandle(), nullptr) << GetApplication().window->failure;
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        StartedGraphics(); // programs and render-target records
    }
    void TearDown() override {
        // GL objects have to be released while their context exists, so the graphics go before the
        // window and the window before GLFW.
        StartedGraphics().Shutdown();
        GetApplication().window.reset();
        glfwTerminate();
        // Leaves the game folder before it is given up, so the process does not stay in a
        // directory that may be gone.
        fs::current_path(fs::temp_directory_path());
        folder.reset();
    }

private:
    std::unique_ptr<GameFolder> folder;
};

// The initialiser runs before main, which registers the environment in time for the test run.
// Googletest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new RenderEnvironment);

} // namespace

void RenderTestWorld::SetUp() {
    coordinator.ResetAll();
    // The graphics object outlives a single test, so a switch set by an earlier one has to be put
    // back.
    graphics.showColliders = false;
}

void RenderTestWorld::TearDown() {
    if (sceneRunning) EndScene();
    coordinator.ResetAll();
}

Entity RenderTestWorld::Sprite(vec3 position, float size, std::uint8_t layer, const std::string& image,
                               std::int32_t kind) {
    const Entity entity = coordinator.CreateEntity();
    // The entity comes with a Transform, so it is fetched and filled in, whereas the Renderer has
    // to be added.
    Transform& transform = coordinator.GetComponent<Transform>(entity);
    transform.position = position;
    // The quad spans 0.5 units, hence the factor of 2: for a size of 40 the scale is 80, and 80 *
    // 0.5 gives 40 units.
    transform.scale = {size * 2.0f, size * 2.0f, 1.0f};
    // Computed here because Frame runs the camera and render systems alone; no transform system
    // would bring the matrix up to date.
    transform.model = LocalMatrix(transform.position, transform.rotation, transform.scale);
    Renderer renderer;
    renderer.mesh = kind;
    renderer.sortingLayer = layer;
    renderer.textureFile = image;
    renderer.transformChanged = true;
    coordinator.AddComponent(entity, renderer);
    return entity;
}

Entity RenderTestWorld::CameraEntity(vec2 position, bool active, bool isMainCamera, float zoom) {
    const Entity entity = coordinator.CreateEntity();
    coordinator.GetComponent<Transform>(entity).position = {position.x, position.y, 0};
    Camera camera;
    camera.width = WindowWidth;
    camera.height = WindowHeight;
    camera.zoom = zoom;
    camera.isActive = active;
    camera.isMainCamera = isMainCamera;
    coordinator.AddComponent(entity, camera);
    return entity;
}

void RenderTestWorld::Place(Entity entity, vec3 position) {
    Transform& transform = coordinator.GetComponent<Transform>(entity);
    transform.position = position;
    transform.model = LocalMatrix(transform.position, transform.rotation, transform.scale);
    coordinator.GetComponent<Renderer>(entity).transformChanged = true;
}

void RenderTestWorld::StartScene() {
    SceneManager& scenes = RunningGame().scenes;
    // The flag surrounds the camera choice and the render start, and is cleared before visibility
    // is refreshed. Cameras are selected first, so the render start already finds a choice made.
    scenes.isLoading = true;
    RunningGame().systems.cameraSystem->SelectCamerasAtStart();
    RunningGame().systems.renderSystem->Init();
    scenes.isLoading = false;
    RunningGame().systems.renderSystem->RefreshVisibility();
    graphics.MarkAllBatchesForRebuild(); // the scene start's last step: sorted again once baked
    sceneRunning = true;
}

void RenderTestWorld::Frame() {
    // Cameras go first, so that the renderer draws with this frame's matrices and not the previous
    // ones.
    RunningGame().systems.cameraSystem->Update();
    RunningGame().systems.renderSystem->Update();
}

void RenderTestWorld::EndScene() {
    // The render system exits while its entities and assets still exist; the caches, the render
    // targets and finally the entities follow.
    RunningGame().systems.renderSystem->Exit();
    AssetManager::ClearAssetCaches(RunningGame().assets);
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    coordinator.ResetAll();
    // Keeps TearDown from ending the same scene a second time.
    sceneRunning = false;
}

namespace {
// Reads from whatever framebuffer and read buffer are bound, so the callers below select them
// first.
Rgba ReadBound(int x, int y) {
    unsigned char pixel[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}
} // namespace

Rgba RenderTestWorld::TargetPixel(std::size_t target, int x, int y) {
    // An index beyond the render targets throws instead of reading another framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, StartedGraphics().renderTargets.at(target).fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const Rgba pixel = ReadBound(x, y);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixel;
}

Rgba RenderTestWorld::WindowPixel(int x, int y) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The back buffer belongs to the window's own framebuffer, so framebuffer 0 must be bound
    // before it can be chosen.
    glReadBuffer(GL_BACK);
    return ReadBound(x, y);
}
