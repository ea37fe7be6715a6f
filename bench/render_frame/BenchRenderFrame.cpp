// The engine's DrawFrame for 2000 textured sprites in four sorting layers with the whole post chain,
// against the least plain GL that gives the same picture and picking image (BareFrame), at 640 x 360
// (where the engine's own CPU work shows) and at 1920 x 1080. Single frames alternate between the
// two so both see the same machine load; the median of the pairs' ratios is the result. The last
// line is the worse of the two sizes' ratios.
// With --count-instructions it counts instead, under callgrind, the instructions of one frame of each
// side at 640 x 360 with llvmpipe rasterising on the calling thread (every instruction of the frame,
// on the engine's side and in the driver).
// With --start-up it reports instead what the graphics manager's start and first scene start
// (Start, Init) and the first frame cost at 1920 x 1080: seconds, and the growth of the resident
// memory (llvmpipe keeps every GL texture in it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "app/Application.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "render/CameraSystem.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderSystem.h"
#include "render/RenderTargets.h"
#include "bench/render_frame/BareFrame.h"

#include "bench/scene/InstructionCount.h"
#include "render/RenderRecords.h"
#include "tools/imagegen/StbImageWrite.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

constexpr float WorldWidth = 1920.0f;
constexpr float WorldHeight = 1080.0f;
constexpr int SpriteCount = 2000;
constexpr int WorldLayers = 4;
// Sprites are made in groups of one image, so each layer holds runs of sprites that share an array.
constexpr int SpritesPerImageGroup = 250;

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
    auto texture = std::make_shared<Texture>(&RunningGame().graphics.textureArrays);
    if (!texture->LoadFromFile(path.string())) std::exit(1);
    return texture;
}

std::vector<Vertex> Sprite(float x, float y, float half, const Texture& image, Entity id) {
    std::vector<Vertex> v(4);
    const vec3 corners[4] = {{x - half, y + half, 0}, {x + half, y + half, 0}, {x + half, y - half, 0}, {x - half, y - half, 0}};
    const vec2 uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = corners[i];
        v[i].uv = uvs[i];
        v[i].colour = EntityIdColour(id);
        v[i].arraySlot = static_cast<std::int32_t>(image.arrayIndex);
        v[i].layer = static_cast<std::int32_t>(image.layer);
    }
    return v;
}

std::vector<std::uint8_t> ReadImage(GLuint framebuffer, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glFinish();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Frame> double SecondsFor(Frame&& frame) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    frame();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ResizeWindow(GLFWwindow* window, int width, int height) {
    glfwSetWindowSize(window, width, height);
    for (int tries = 0; tries < 200; ++tries) {
        int w = 0, h = 0;
        glfwPollEvents();
        glfwGetFramebufferSize(window, &w, &h);
        if (w == width && h == height) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct CaseResult {
    bool ok = false;
    double ratio = 0.0;
};

// One picture size: the engine's targets rebuilt at the window's size, the same sprites on both sides.
// With `countOnly` (under callgrind) one frame of each side is counted instead of timed.
CaseResult RunCase(GLFWwindow* window, const fs::path& folder, int width, int height, int pairs, bool first,
                   bool countOnly) {
    if (!ResizeWindow(window, width, height)) {
        std::cerr << "the window did not become " << width << "x" << height << "\n";
        return {};
    }
    GraphicsManager& graphics = StartedGraphics();
    if (!first) {
        graphics.ReleaseBatches();
        RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    }
    graphics.Init();
    const std::vector<std::shared_ptr<Texture>> images = {
        MakeImage(folder / "Assets" / "a.png", 64, 200), MakeImage(folder / "Assets" / "b.png", 64, 40),
        MakeImage(folder / "Assets" / "c.png", 32, 120)};

    // A camera over the default 1920 x 1080 world: sprites spread across the whole picture.
    Coordinator& coordinator = RunningGame().coordinator;
    coordinator.ResetAll();
    const Entity cameraEntity = coordinator.CreateEntity();
    Camera camera;
    camera.projection = CameraProjection(WorldWidth, WorldHeight, 1.0f);
    camera.view = CameraView({0, 0});
    coordinator.AddComponent(cameraEntity, camera);
    graphics.mainCamera = cameraEntity;

    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-WorldWidth / 2, WorldWidth / 2), down(-WorldHeight / 2, WorldHeight / 2);
    for (int i = 0; i < SpriteCount; ++i) {
        const Texture& image = *images[static_cast<std::size_t>(i / SpritesPerImageGroup) % images.size()];
        graphics.CreateQuad(static_cast<BatchId>(i % WorldLayers),
                            Sprite(across(random), down(random), 24.0f, image, static_cast<Entity>(i + 1)));
    }
    std::vector<const Batch*> layers;
    for (BatchId b = 0; b < WorldLayers; ++b) {
        graphics.SortBatch(b);
        graphics.batches[b].isSorted = true;
        graphics.RebuildBatch(b);
        layers.push_back(&graphics.batches[b]);
    }
    BareFrame bare(width, height, layers, camera.view, camera.projection);

    // Warm-up: the first frames compile shader variants and touch every buffer.
    for (int i = 0; i < 2; ++i) {
        SecondsFor([&] { graphics.DrawFrame(); });
        SecondsFor([&] { bare.Draw(); });
    }

    // Both must give the same picture and the same picking image, or the comparison means nothing.
    graphics.DrawFrame();
    const auto ourPicture = ReadImage(0, width, height);
    graphics.DrawOwedPickingImage(PickingTarget);
    const auto ourPicking = ReadImage(graphics.renderTargets[PickingTarget].fbo, width, height);
    bare.Draw();
    const auto barePicture = ReadImage(0, width, height);
    bare.DrawPicking();
    const auto barePicking = ReadImage(bare.PickingFramebuffer(), width, height);
    const auto covered = std::count_if(ourPicking.begin(), ourPicking.end(), [](std::uint8_t v) { return v != 255; });
    const int pictureDifference = LargestDifference(ourPicture, barePicture);
    if (pictureDifference > 1 || ourPicking != barePicking || covered == 0) {
        std::cerr << width << "x" << height << ": the engine's picture differs from the reference's by up to "
                  << pictureDifference << " levels, picking images " << (ourPicking == barePicking ? "equal" : "differ")
                  << ", " << covered << " picking channels covered\n";
        return {};
    }

    if (countOnly) {
        bench::CountRegion("engine frame", [&] {
            graphics.DrawFrame();
            glFinish();
        });
        bench::CountRegion("reference frame", [&] {
            bare.Draw();
            glFinish();
        });
        return {true, 0.0};
    }

    // Each frame of one side is paired with a frame of the other drawn right beside it (the order
    // alternating), so both see the same load; the median of the pairs' ratios is the result.
    std::vector<double> ours, reference, pairRatios;
    for (int frame = 0; frame < pairs; ++frame) {
        double our = 0, theirs = 0;
        if (frame % 2 == 0) {
            our = SecondsFor([&] { graphics.DrawFrame(); });
            theirs = SecondsFor([&] { bare.Draw(); });
        } else {
            theirs = SecondsFor([&] { bare.Draw(); });
            our = SecondsFor([&] { graphics.DrawFrame(); });
        }
        ours.push_back(our);
        reference.push_back(theirs);
        pairRatios.push_back(our / theirs);
    }
    const double ourFrame = Median(ours);
    const double referenceFrame = Median(reference);
    const double ratio = Median(pairRatios);
    std::printf("%dx%d, %d sprites, %d frame pairs: median engine frame %.2f ms, reference %.2f ms, pair ratio %.3f "
                "(pictures differ by at most %d per channel, picking images equal)\n",
                width, height, SpriteCount, pairs, ourFrame * 1e3, referenceFrame * 1e3, ratio, pictureDifference);
    return {true, ratio};
}

} // namespace

// The instruction counts of one frame of each side, from a child run under callgrind.
int CountInstructions() {
    setenv("LP_NUM_THREADS", "0", 1);
    const auto totals = bench::CountInChild("--count-instructions");
    const auto engine = totals.find("engine frame"), reference = totals.find("reference frame");
    if (engine == totals.end() || reference == totals.end() || reference->second <= 0) {
        std::cerr << "callgrind counted no frames (is valgrind installed?)\n";
        return 1;
    }
    std::printf("640x360, %d sprites, one frame: engine %lld instructions, reference %lld\n", SpriteCount,
                engine->second, reference->second);
    std::printf("ratio: %.3f\n", static_cast<double>(engine->second) / static_cast<double>(reference->second));
    return 0;
}

// Resident memory of this process in kB.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmRSS:" && status >> value) return value;
    return 0;
}

int MeasureStartUp(GLFWwindow* window) {
    if (!ResizeWindow(window, 1920, 1080)) {
        std::cerr << "the window did not become 1920x1080\n";
        return 1;
    }
    const long before = ResidentKilobytes();
    GraphicsManager* graphics = nullptr;
    const double start = SecondsFor([&] {
        graphics = &StartedGraphics();
        graphics->Init();
    });
    const long afterInit = ResidentKilobytes();
    const double frame = SecondsFor([&] { graphics->DrawFrame(); });
    const long afterFrame = ResidentKilobytes();
    int layers = 0;
    for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) layers += slot.layerCount;
    std::printf("1920x1080 start-up: Start + Init %.1f ms, first frame %.1f ms; resident memory +%ld MB after "
                "Init, +%ld MB after the first frame; %d texture-array layers\n",
                start * 1e3, frame * 1e3, (afterInit - before) / 1024, (afterFrame - before) / 1024, layers);
    return 0;
}

int main(int argc, char** argv) {
    const bool counting = argc > 1 && std::string(argv[1]) == "--count-instructions";
    const bool startUp = argc > 1 && std::string(argv[1]) == "--start-up";
    if (counting && !bench::UnderValgrind()) return CountInstructions();
    const fs::path folder = MakeGameFolder();
    fs::current_path(folder / "bin");
    GetApplication().window = std::make_unique<AppWindow>("render frame bench", 640, 360, false);
    if (!GetApplication().window->handle || !gladLoadGL(glfwGetProcAddress)) {
        std::cerr << "no GL window: " << GetApplication().window->failure << "\n";
        return 1;
    }
    // A window manager shrinks a decorated screen-sized window to fit its title bar; both sides
    // must draw the full picture, so the frame is removed.
    GLFWwindow* window = GetApplication().window->handle;
    glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
    glfwSetWindowPos(window, 0, 0);
    RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
    glEnable(GL_DEPTH_TEST);
    if (startUp) {
        const int result = MeasureStartUp(window);
        StartedGraphics().Shutdown();
        std::error_code ignored;
        fs::current_path("/tmp", ignored);
        fs::remove_all(folder, ignored);
        return result;
    }

    // Many pairs: single frames on a machine shared with other work vary a lot.
    const CaseResult small = RunCase(window, folder, 640, 360, 201, true, counting);
    const CaseResult large =
        small.ok && !counting ? RunCase(window, folder, 1920, 1080, 81, false, false) : CaseResult{};

    StartedGraphics().Shutdown();
    std::error_code ignored;
    fs::current_path("/tmp", ignored);
    fs::remove_all(folder, ignored);
    if (counting) return small.ok ? 0 : 1;
    if (!small.ok || !large.ok) return 1;
    std::printf("ratio 640x360: %.3f (target 1.1), ratio 1920x1080: %.3f (target 1.05)\n", small.ratio, large.ratio);
    std::printf("ratio: %.3f\n", std::max(small.ratio, large.ratio));
    return 0;
}
