#pragma once
// The 13 offscreen render targets and the frame that draws through them: world and UI images,
// the post-processing chain, the picking images and the copy to the window.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glad/gl.h>

#include "platform/Math.h"

namespace vesk {

class Texture;
class GraphicsManager;

enum RenderTargetIndex : std::size_t {
    SceneTarget = 0,
    SpareTarget1 = 1,
    BrightTarget = 2,
    BlurHTarget = 3,
    BlurVTarget = 4,
    CombineTarget = 5,
    VignetteTarget = 6,
    GlitchTarget = 7,
    UITarget = 8,
    SpareTarget9 = 9,
    PickingTarget = 10,
    OutputTarget = 11,
    UIPickingTarget = 12,
};
constexpr std::size_t RenderTargetCount = 13;

// Positions of the programs in the graphics manager's `shaders` list.
enum ShaderIndex : std::size_t {
    DefaultShader = 0,
    FboShader = 1,
    UIFontShader = 2,
    ObjectPickingShader = 3,
    UITextureShader = 4,
    BrightShader = 5,
    HoriBlurShader = 6,
    VertiBlurShader = 7,
    CombiShader = 8,
    VignetteShader = 9,
    GlitchShader = 10,
    FinalOutputShader = 11,
    YCrCbRGBShader = 12,
    ObjectPickingUIShader = 13,
};
constexpr std::size_t ShaderCount = 14;
// Base paths of the programs, in ShaderIndex order, relative to the working directory.
extern const char* const ShaderBasePaths[ShaderCount];

// The frame's own programs beside the table's, kept in the graphics manager's `framePrograms`:
// full-screen passes that each do the work of several of the table's programs (bright pass with
// horizontal blur; bloom combine with vignette and UI composition, drawn straight into the window,
// and the same without the UI while its image is empty), and the world program for runs of sprites
// that all have an image and are shown.
enum FrameProgram : std::size_t {
    BrightBlurProgram = 0,
    ComposeProgram = 1,
    ComposeWithoutUIProgram = 2,
    SpriteProgram = 3,
};
constexpr std::size_t FrameProgramCount = 4;
extern const char* const FrameProgramPaths[FrameProgramCount];

struct RenderTarget {
    std::shared_ptr<Texture> colourTexture; // registered as "fbo<index>"; names the colour layer
    GLuint fbo = 0;
    // None is made: every draw of the frame runs with depth testing off (draw order decides what
    // covers what), and an attached depth buffer would still cost the rasteriser work on every tile
    // and a window-sized buffer per target.
    GLuint depthBuffer = 0;
    GLuint vao = 0, vbo = 0, ebo = 0; // the target's own full-screen quad
    int width = 0;  // window size when built
    int height = 0;
    // The array texture the colour layer was attached from; a slot that grew since then holds the
    // layer in a new GL texture, and the frame attaches the layer again.
    GLuint attachedTexture = 0;
    // Nothing but the target's clear colour since its last clear: clearing again would change nothing.
    bool holdsOnlyClearColour = false;
};

// The 13 records with their colour textures registered in the texture cache; no GL objects yet.
std::vector<RenderTarget> MakeRenderTargets();
// Colour layer, framebuffer and quad at the window size last reported.
void BuildRenderTarget(RenderTarget& target);
// Attaches the colour layer to the framebuffer again (needed after all targets are built,
// since a slot's array texture is replaced when it grows).
void AttachColourLayer(RenderTarget& target);
// BuildRenderTarget for each at the window's size asked for now, then every colour layer attached once more.
void BuildRenderTargets(std::vector<RenderTarget>& targets);
// Deletes the target's GL objects (the colour layer belongs to its texture-array slot).
void DestroyRenderTarget(RenderTarget& target);
// Scene exit: texture arrays reset, every target deleted and replaced by a freshly registered,
// freshly built record.
void RebuildRenderTargetsAtSceneExit(std::vector<RenderTarget>& targets);

// Values of the post-processing chain: the main camera's, or these defaults without one.
struct PostProcessSettings {
    float bloomIntensity = 7.0f;
    float vignetteStrength = 0.8f;
    float vignetteSoftness = 0.9f;
    vec2 vignetteCenter{0.5f, 0.34f};
};

// The whole frame into the window's default framebuffer (the swap is the main loop's); the
// picking images are left owed (see GraphicsManager::DrawFrame).
// Call as ::DrawFrame(*this) from inside GraphicsManager members.
void DrawFrame(GraphicsManager& graphics);
// PickingTarget (world batches, then UI images, in id colours) or UIPickingTarget (UI images alone),
// cleared to white first, seen through `view` and `projection`.
void DrawPickingImage(GraphicsManager& graphics, std::size_t targetIndex, const mat4& view, const mat4& projection);

} // namespace vesk
