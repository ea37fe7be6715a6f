#pragma once
// A small game folder (solid-colour images, the engine's shaders), one 320 x 180 window with its GL
// context for the whole test process, and helpers that run a scene's render start, frames and exit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "ecs/Coordinator.h"
#include "render/CameraSystem.h"
#include "render/GraphicsManager.h"
#include "render/RenderSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

using Rgba = std::array<int, 4>;

constexpr int WindowWidth = 320;
constexpr int WindowHeight = 180;

// UUIDs of the 8 x 8 images the test folder holds.
inline const std::string RedImage = "test-red-8x8";
inline const std::string GreenImage = "test-green-8x8";
inline const std::string BlueImage = "test-blue-8x8";

constexpr Rgba RedPixel{255, 0, 0, 255};
constexpr Rgba GreenPixel{0, 255, 0, 255};
constexpr Rgba BluePixel{0, 0, 255, 255};
constexpr Rgba WhitePixel{255, 255, 255, 255};

class RenderTestWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A square sprite of `size` world units centred on `position` (the default quad spans 0.5 units).
    Entity Sprite(vec3 position, float size, std::uint8_t layer, const std::string& image = RedImage,
                  std::int32_t kind = 3);
    Entity CameraEntity(vec2 position, bool active, bool isMainCamera = false, float zoom = 1.0f);
    // A camera that maps world (x, y) to scene-target pixel (x, y).
    Entity PixelCamera() { return CameraEntity({WindowWidth / 2.0f, WindowHeight / 2.0f}, true, true); }
    // Moves an entity and re-bakes its mesh on the next frame, as the transform system does for a
    // moved parent's children (nobody marks the batch unsorted).
    void Place(Entity entity, vec3 position);

    // Scene start as a load does it (camera selection, render start, visibility), then frames.
    void StartScene();
    void Frame();
    // Scene exit: batches released, caches emptied, render targets rebuilt, storage reset.
    void EndScene();

    // One pixel of a render target, (x, y) from its bottom-left corner.
    static Rgba TargetPixel(std::size_t target, int x, int y);
    // One pixel of the window's back buffer, (x, y) from its bottom-left corner.
    static Rgba WindowPixel(int x, int y);

    Coordinator& coordinator = RunningGame().coordinator;
    GraphicsManager& graphics = StartedGraphics();
    bool sceneRunning = false;
};

// Every line the log shows while `action` runs, debug lines included.
template <typename F> std::string LogOf(F&& action) {
    LogCapture log(LogLevel::Debug);
    action();
    return log.Text();
}
