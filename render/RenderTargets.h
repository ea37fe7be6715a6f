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
struct AssetRegistry;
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

// Every draw of the frame runs with depth testing off (draw order decides what covers what), so a
// target has no depth buffer: one would cost the rasteriser work on every tile and a window-sized
// buffer per target.
struct RenderTarget {
    std::shared_ptr<Texture> colourTexture; // registered as "fbo<index>"; names the colour layer
    GLuint fbo = 0;
    GLuint vao = 0, vbo = 0, ebo = 0; // the target's own full-screen quad
    int width = 0;  // window size when built (or, while not built yet, when the others were)
    int height = 0;
    bool built = false; // layer, framebuffer and quad made at width x height
    bool asked = false; // bound, read or looked up by name since the record was made
    // The array texture the colour layer was attached from; a slot that grew since then holds the
    // layer in a new GL texture, and the frame attaches the layer again.
    GLuint attachedTexture = 0;
    // Nothing but the target's clear colour since its last clear: clearing again would change nothing.
    bool holdsOnlyClearColour = false;
};

// The targets the frame draws into or reads: built at every scene start. The other targets (the
// spares and those of the passes the frame's programs fuse) are built, their colour layer included,
// the first time something binds or reads them (EnsureRenderTarget) or looks up their "fbo<index>"
// texture, so a frame that never uses them spends neither memory nor start-up time on them.
bool IsFrameTarget(std::size_t index);

// `targets` becomes the 13 records with their colour textures registered in the texture cache; no
// GL objects yet.
void MakeRenderTargets(AssetRegistry& assets, std::vector<RenderTarget>& targets);
// Colour layer, framebuffer and quad at width x height.
void BuildRenderTarget(RenderTarget& target, int width, int height);
// Attaches the colour layer to the framebuffer again (needed after all targets are built,
// since a slot's array texture is replaced when it grows).
void AttachColourLayer(RenderTarget& target);
// At the window's size asked for now: BuildRenderTarget for the frame's targets and those asked for
// already, then every colour layer attached once more; the others only take the size.
void BuildRenderTargets(std::vector<RenderTarget>& targets);
// Target `index`, built first when it is not yet (and its size is known).
RenderTarget& EnsureRenderTarget(std::vector<RenderTarget>& targets, std::size_t index);
// Deletes the target's GL objects (the colour layer belongs to its texture-array slot).
void DestroyRenderTarget(RenderTarget& target);
// Scene exit: texture arrays reset, every target deleted and replaced by a freshly registered,
// freshly built record.
void RebuildRenderTargetsAtSceneExit(AssetRegistry& assets, std::vector<RenderTarget>& targets);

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
