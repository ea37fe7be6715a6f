/*
 * Builds UI elements as entities, runs the systems that lay them out and draw them, and reads the
 * results back. Tests add elements with Image and Text, call StartUIScene and then UIFrame for
 * each frame. The results are read from glyph meshes or from the pixels of a render target.
 */
#include "tests/ui/UIWorld.h"

#include <GLFW/glfw3.h>

#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/AssetManager.h"
#include "platform/Window.h"
#include "render/RenderRecords.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

Entity UIWorld::Image(vec3 position, vec2 size, const std::string& image, vec2 scale, std::int32_t kind) {
    const Entity entity = coordinator.CreateEntity();
    UI element;
    element.position = position;
    element.size = size;
    element.scale = scale;
    coordinator.AddComponent(entity, element);
    Renderer renderer;
    renderer.mesh = kind;
    renderer.textureFile = image;
    coordinator.AddComponent(entity, renderer);
    return entity;
}

// The element's size keeps its default, and the one scale is used for both axes.
Entity UIWorld::Text(const std::string& text, vec3 position, float scale, bool centred, vec3 colour,
                     const std::string& font) {
    const Entity entity = coordinator.CreateEntity();
    UI element;
    element.position = position;
    element.scale = {scale, scale};
    coordinator.AddComponent(entity, element);
    Textbox box;
    box.text = text;
    box.fontUUID = font;
    box.color = colour;
    box.centerAligned = centred;
    coordinator.AddComponent(entity, box);
    return entity;
}

void UIWorld::StartUIScene() {
    SceneManager& scenes = RunningGame().scenes;
    // The loading flag stays set while the systems initialise. Visibility is refreshed and the
    // batches are marked only after it is cleared, so that the first frame rebuilds them with the
    // new elements.
    scenes.isLoading = true;
    RunningGame().systems.cameraSystem->SelectCamerasAtStart();
    RunningGame().systems.renderSystem->Init();
    ui.Init();
    animations.Init();
    scenes.isLoading = false;
    RunningGame().systems.renderSystem->RefreshVisibility();
    graphics.MarkAllBatchesForRebuild();
    sceneRunning = true;
}

// Animations run after the render system, so what they change is drawn by the next call and not by
// this one.
void UIWorld::UIFrame(double seconds) {
    RunningGame().systems.cameraSystem->Update();
    ui.Update();
    RunningGame().systems.renderSystem->Update();
    animations.Update(seconds);
}

int UIWorld::VisibleGlyphs(Entity e) {
    int visible = 0;
    // The first vertex's flag stands for the whole glyph mesh, so each visible glyph adds one.
    for (std::uint64_t id : Box(e).glyphMeshes) visible += MeshOf(id).vertices[0].visible;
    return visible;
}

std::shared_ptr<Font> UIWorld::LoadedFont(const std::string& uuid) { return AssetManager::GetFont(RunningGame().assets, uuid); }

int UIWorld::CoveredPixels(std::size_t target) {
    const RenderTarget& t = StartedGraphics().renderTargets.at(target);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(t.width) * t.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int covered = 0;
    // A pixel counts as soon as one of its four bytes is not zero, so opaque black counts as
    // covered too.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        covered += (pixels[i] | pixels[i + 1] | pixels[i + 2] | pixels[i + 3]) != 0;
    return covered;
}

void UIWorld::ResizeWindow(int width, int height) {
    glfwSetWindowSize(GetWindowHandle(), width, height);
    // Window systems may apply a new size late, so this handles events for up to 100 waits of 0.02
    // s, about two seconds, and stops once both sides match.
    for (int i = 0; i < 100 && (GetWindowSize().width != width || GetWindowSize().height != height); ++i)
        glfwWaitEventsTimeout(0.02);
    ASSERT_EQ(GetWindowSize().width, width);
    ASSERT_EQ(GetWindowSize().height, height);
}

// Finds a point well inside the left stem of an H drawn 400 pixels high. It takes the longest run
// of fully covered pixels in the bitmap's middle row, searching only the left half so that the
// right stem is never chosen. The result is relative to the glyph's origin, with y upwards.
vec2 InsideStemOfH() {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, DejaVuSansPath, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 400);
    EXPECT_EQ(FT_Load_Char(face, 'H', FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const unsigned middle = bitmap.rows / 2;
    const unsigned char* row = bitmap.buffer + middle * static_cast<unsigned>(bitmap.pitch);
    unsigned runStart = 0, bestStart = 0, bestLength = 0;
    for (unsigned x = 0; x <= bitmap.width / 2; ++x) {
        if (row[x] == 255) {
            if (x == 0 || row[x - 1] != 255) runStart = x;
            // A run from column 10 to 49 has the length 49 + 1 - 10 = 40, so its middle is at 10 +
            // 20 = 30.
            if (x + 1 - runStart > bestLength) {
                bestLength = x + 1 - runStart;
                bestStart = runStart;
            }
        }
    }
    // bitmap_left and bitmap_top place the bitmap relative to the origin on the baseline. Bitmap
    // rows go down, so the row is subtracted from the top. This reads the face's glyph and must
    // come before the face is released.
    const vec2 point{static_cast<float>(face->glyph->bitmap_left) + bestStart + bestLength / 2.0f,
                     static_cast<float>(face->glyph->bitmap_top) - static_cast<float>(middle)};
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return point;
}
