// Frames per second of the engine's frame for 2000 textured sprites at 1920 x 1080 with the whole
// post-processing chain, against the bare-GL reference drawing the same quads through the same
// passes. Rounds alternate between the two so both see the same machine load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "app/Application.h"
#include "assets/Texture.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderTargets.h"
#include "bench/render_frame/BareFrame.h"

#include "tools/imagegen/StbImageWrite.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int SpriteCount = 2000;
constexpr int WorldLayers = 4;
constexpr int Frames = 15;

fs::path MakeGameFolder() {
    char pattern[] = "/tmp/vesk_bench_frame_XXXXXX";
    if (!mkdtemp(pattern)) std::exit(1);
    const fs::path folder = pattern;
    fs::create_directories(folder / "bin" / "Shaders");
    fs::create_directories(folder / "Assets");
    for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
        fs::copy_file(entry.path(), folder / "bin" / "Shaders" / entry.path().filename());
    return folder;
}

std::shared_ptr<Texture> MakeImage(const fs::path& path, int size, std::uint8_t tint) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool inside = (x - size / 2) * (x - size / 2) + (y - size / 2) * (y - size / 2) < size * size / 5;
            pixels.insert(pixels.end(), {tint, static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4),
                                         static_cast<std::uint8_t>(inside ? 255 : 0)});
        }
    stbi_write_png(path.c_str(), size, size, 4, pixels.data(), size * 4);
    auto texture = std::make_shared<Texture>();
    if (!texture->LoadFromFile(path.string())) std::exit(1);
    return texture;
}

std::vector<Vertex> Sprite(float x, float y, float half, const Texture& image) {
    std::vector<Vertex> v(4);
    const vec3 corners[4] = {{x - half, y + half, 0}, {x + half, y + half, 0}, {x + half, y - half, 0}, {x - half, y - half, 0}};
    const vec2 uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = corners[i];
        v[i].uv = uvs[i];
        v[i].colour = {0, 0, 0, 1};
        v[i].arraySlot = static_cast<std::int32_t>(image.arrayIndex);
        v[i].layer = static_cast<std::int32_t>(image.layer);
    }
    return v;
}

std::vector<std::uint8_t> ReadImage(GLuint framebuffer) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(Width) * Height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

template <typename Frame> double SecondsFor(Frame&& frame) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    frame();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    const fs::path folder = MakeGameFolder();
    fs::current_path(folder / "bin");
    GetApplication().window = std::make_unique<AppWindow>("render frame bench", Width, Height, false);
    if (!GetApplication().window->handle || !gladLoadGL(glfwGetProcAddress)) {
        std::cerr << "no GL window: " << GetApplication().window->failure << "\n";
        return 1;
    }
    // A window manager shrinks a decorated screen-sized window to fit its title bar; both sides
    // must draw the full picture, so the frame is removed and the size asked for again.
    GLFWwindow* window = GetApplication().window->handle;
    glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
    glfwSetWindowPos(window, 0, 0);
    glfwSetWindowSize(window, Width, Height);
    for (int tries = 0; tries < 200; ++tries) {
        int w = 0, h = 0;
        glfwPollEvents();
        glfwGetFramebufferSize(window, &w, &h);
        if (w == Width && h == Height) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QueryGLLimits();
    glEnable(GL_DEPTH_TEST);

    GraphicsManager& graphics = GetGraphicsManager();
    graphics.Init();
    const std::vector<std::shared_ptr<Texture>> images = {
        MakeImage(folder / "Assets" / "a.png", 64, 200), MakeImage(folder / "Assets" / "b.png", 64, 40),
        MakeImage(folder / "Assets" / "c.png", 32, 120)};

    // A camera over the default 1920 x 1080 world: sprites spread across the whole picture.
    Coordinator& coordinator = GetCoordinator();
    const Entity cameraEntity = coordinator.CreateEntity();
    Camera camera;
    camera.projection.at(0, 0) = 2.0f / Width;
    camera.projection.at(1, 1) = 2.0f / Height;
    camera.projection.at(2, 2) = -2.0f / 99.9f;
    camera.projection.at(2, 3) = -100.1f / 99.9f;
    camera.view = Translate({0, 0, -1});
    coordinator.AddComponent(cameraEntity, camera);
    graphics.mainCamera = cameraEntity;

    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-Width / 2.0f, Width / 2.0f), down(-Height / 2.0f, Height / 2.0f);
    for (int i = 0; i < SpriteCount; ++i) {
        const Texture& image = *images[static_cast<std::size_t>(i) % images.size()];
        graphics.CreateQuad(static_cast<BatchId>(i % WorldLayers), Sprite(across(random), down(random), 24.0f, image));
    }
    std::vector<const Batch*> layers;
    for (BatchId b = 0; b < WorldLayers; ++b) {
        graphics.SortBatch(b);
        graphics.RebuildBatch(b);
        layers.push_back(&graphics.batches[b]);
    }
    BareFrame bare(Width, Height, layers, camera.view, camera.projection);

    // Warm-up: first frames compile shader variants and touch every buffer; the engine's very
    // first frame still has depth testing on until its UI pass, so compare from the second.
    for (int i = 0; i < 2; ++i) {
        SecondsFor([&] { graphics.DrawFrame(); });
        SecondsFor([&] { bare.Draw(); });
    }

    // Both must have drawn the same picture, or the comparison means nothing.
    const auto ourScene = ReadImage(graphics.renderTargets[SceneTarget].fbo);
    const auto bareScene = ReadImage(bare.SceneFramebuffer());
    const auto covered = std::count_if(ourScene.begin(), ourScene.end(), [](std::uint8_t v) { return v != 255; });
    if (ourScene != bareScene || covered == 0) {
        std::cerr << "the engine's scene image differs from the reference's\n";
        return 1;
    }

    // Single frames alternate between the two sides so both see the same load on the machine;
    // the median frame of each side is compared.
    std::vector<double> ours, reference;
    for (int frame = 0; frame < Frames; ++frame) {
        if (frame % 2 == 0) ours.push_back(SecondsFor([&] { graphics.DrawFrame(); }));
        reference.push_back(SecondsFor([&] { bare.Draw(); }));
        if (frame % 2 == 1) ours.push_back(SecondsFor([&] { graphics.DrawFrame(); }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(reference.begin(), reference.end());
    const double ourFrame = ours[Frames / 2];
    const double referenceFrame = reference[Frames / 2];
    std::printf("sprites: %d at %dx%d, %d frames each (median frame)\n", SpriteCount, Width, Height, Frames);
    std::printf("engine frame: %.2f ms (%.1f fps)\n", ourFrame * 1e3, 1.0 / ourFrame);
    std::printf("bare-GL frame: %.2f ms (%.1f fps)\n", referenceFrame * 1e3, 1.0 / referenceFrame);

    graphics.Shutdown();
    std::error_code ignored;
    fs::current_path("/tmp", ignored);
    fs::remove_all(folder, ignored);
    std::printf("ratio: %.3f\n", ourFrame / referenceFrame);
    return 0;
}
