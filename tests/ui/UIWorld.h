#pragma once
// The render test world with UI elements, text boxes and animated sprites: scene start and frames
// run the UI and animation systems where a scene does.
#include <string>

#include "assets/Font.h"
#include "render/AnimationSystem.h"
#include "render/RenderRecords.h"
#include "render/UISystem.h"
#include "scene/SceneManager.h"
#include "tests/render/RenderTestWorld.h"
#include "tests/support/RunningGame.h"

// The two fonts every render start preloads (both DejaVu Sans in the test folder).
inline const std::string FontA = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
inline const std::string FontB = "19362e7addd-433dbcd9e6704b6b-d989932085e7eb53";
constexpr const char* DejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

constexpr Rgba Clear{0, 0, 0, 0};

class UIWorld : public RenderTestWorld {
protected:
    // A UI image: position and size as fractions of the screen.
    Entity Image(vec3 position, vec2 size, const std::string& image = RedImage, vec2 scale = {1, 1},
                 std::int32_t kind = 6);
    // A text box on a UI element.
    Entity Text(const std::string& text, vec3 position, float scale = 1.0f, bool centred = false,
                vec3 colour = {0, 1, 0}, const std::string& font = FontA);

    // Scene start with the UI start after the render start, as a scene does it.
    void StartUIScene();
    // One frame in the scene's order: UI, render (draws), animation by `seconds`.
    void UIFrame(double seconds = 0.0);

    UISystem& ui = *RunningGame().systems.uiSystem;
    AnimationSystem& animations = *RunningGame().systems.animationSystem;

    const Textbox& Box(Entity e) { return coordinator.GetComponent<Textbox>(e); }
    // By the number a record keeps (Renderer::meshId, TextBox::glyphMeshes).
    Mesh& MeshOf(std::uint64_t meshNumber) { return *graphics.FindMesh(MeshId{meshNumber}); }
    int VisibleGlyphs(Entity e);
    std::shared_ptr<Font> LoadedFont(const std::string& uuid = FontA);

    // Window pixel (x, y) from the bottom left, of a point in reference-screen units (1920 x 1080).
    static int ToPixelX(float referenceX, int windowWidth = WindowWidth) {
        return static_cast<int>(referenceX * windowWidth / UISystem::ReferenceWidth);
    }
    static int ToPixelY(float referenceY, int windowHeight = WindowHeight) {
        return static_cast<int>(referenceY * windowHeight / UISystem::ReferenceHeight);
    }
    // Pixels of a render target that are not transparent black, over the whole target.
    static int CoveredPixels(std::size_t target);
    // Resizes the window and waits until GLFW reports the new size.
    static void ResizeWindow(int width, int height);
};

// Everything written to the standard error stream while `action` runs.
template <typename F> std::string StderrOf(F&& action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
}

// A point inside the thick left stem of 'H' (reference units from the glyph's pen position and
// baseline, at scale 1), found from FreeType's own bitmap: the middle of the widest fully covered run
// of the glyph's middle row.
vec2 InsideStemOfH();
