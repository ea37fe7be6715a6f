#include "render/RenderTargets.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/Log.h"
#include "platform/Window.h"
#include "assets/AssetManager.h"
#include "assets/Shader.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"

namespace vesk {

const char* const ShaderBasePaths[ShaderCount] = {
    "Shaders/default",   "Shaders/fbo",      "Shaders/ui_font",     "Shaders/objectpicking", "Shaders/ui_texture",
    "Shaders/bright",    "Shaders/horiblur", "Shaders/vertiblur",   "Shaders/combi",         "Shaders/vignette",
    "Shaders/glitch",    "Shaders/finaloutput", "Shaders/YCrCbRGB", "Shaders/objectpicking_ui",
};

const char* const FrameProgramPaths[FrameProgramCount] = {"Shaders/brightblur", "Shaders/compose",
                                                          "Shaders/compose_noui", "Shaders/sprite"};

namespace {

// x, y, z, u, v of the full-screen quad, two triangles.
constexpr float QuadVertices[20] = {
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, //
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f, //
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f, //
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f, //
};
constexpr GLuint QuadIndices[6] = {0, 1, 2, 0, 2, 3};

void CreateQuad(RenderTarget& target) {
    glGenVertexArrays(1, &target.vao);
    glGenBuffers(1, &target.vbo);
    glGenBuffers(1, &target.ebo);
    glBindVertexArray(target.vao);
    glBindBuffer(GL_ARRAY_BUFFER, target.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof QuadVertices, QuadVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, target.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof QuadIndices, QuadIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The GL texture of the slot holding the target's colour layer.
GLuint SlotTexture(const Texture& texture) { return (*texture.arrays)[texture.arrayIndex].id; }

bool HasColourLayer(const RenderTarget& target) {
    const Texture* texture = target.colourTexture.get();
    return texture && texture->arrays && texture->arrayIndex >= 0 && texture->arrayIndex < MaxTextureArrays &&
           SlotTexture(*texture) != 0;
}

// A target built again at an unchanged size keeps its layer instead of taking a new one each time.
bool KeepsLayer(const RenderTarget& target, int width, int height) {
    if (!HasColourLayer(target)) return false;
    const TextureArraySlot& slot = (*target.colourTexture->arrays)[target.colourTexture->arrayIndex];
    return slot.width == width && slot.height == height && target.colourTexture->layer < slot.layerCount;
}

// A slot that grew since a target was built holds the target's layer in a new GL texture.
void AttachGrownLayers(std::vector<RenderTarget>& targets) {
    for (RenderTarget& target : targets)
        if (HasColourLayer(target) && SlotTexture(*target.colourTexture) != target.attachedTexture)
            AttachColourLayer(target);
}

} // namespace

bool IsFrameTarget(std::size_t index) {
    switch (index) {
    case SceneTarget:
    case BlurHTarget:
    case BlurVTarget:
    case UITarget:
    case PickingTarget:
    case UIPickingTarget: return true;
    default: return false;
    }
}

void MakeRenderTargets(AssetRegistry& assets, std::vector<RenderTarget>& targets) {
    // The graphics manager makes the records at its construction, the first GL use at start-up:
    // the limits are known (and reported) before any texture array is created.
    QueryGLLimits();
    targets.assign(RenderTargetCount, RenderTarget{});
    for (std::size_t i = 0; i < RenderTargetCount; ++i) {
        targets[i].colourTexture = AssetManager::RegisterRenderTargetTexture(assets, "fbo" + std::to_string(i));
        if (IsFrameTarget(i)) continue;
        // A sprite that shows this target reads its layer right after the lookup.
        targets[i].colourTexture->onFirstLookup = [&targets, i](Texture& texture) {
            if (i < targets.size() && targets[i].colourTexture.get() == &texture) EnsureRenderTarget(targets, i);
        };
    }
}

void DestroyRenderTarget(RenderTarget& target) {
    if (target.fbo) glDeleteFramebuffers(1, &target.fbo);
    if (target.vbo) glDeleteBuffers(1, &target.vbo);
    if (target.vao) glDeleteVertexArrays(1, &target.vao);
    if (target.ebo) glDeleteBuffers(1, &target.ebo);
    target.fbo = target.vao = target.vbo = target.ebo = 0;
    target.holdsOnlyClearColour = false;
    target.built = false;
}

void AttachColourLayer(RenderTarget& target) {
    if (target.fbo == 0 || !HasColourLayer(target)) return;
    target.attachedTexture = SlotTexture(*target.colourTexture);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target.attachedTexture, 0,
                              static_cast<GLint>(target.colourTexture->layer));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void BuildRenderTarget(RenderTarget& target, int width, int height) {
    const WindowSize size{width, height};
    // Building again must not leak the previous framebuffer and quad.
    DestroyRenderTarget(target);
    target.built = true; // a target that cannot be built is not tried again at every use
    target.width = size.width;
    target.height = size.height;
    if (!target.colourTexture) target.colourTexture = std::make_shared<Texture>();
    Texture& colour = *target.colourTexture;

    if (!CheckTextureSize(size.width, size.height, "A render target")) return;
    if (!KeepsLayer(target, size.width, size.height) && colour.arrays) {
        AllocateRenderTargetLayer(*colour.arrays, colour, size.width, size.height);
        colour.width = size.width;
        colour.height = size.height;
        colour.channels = 4;
    }
    if (!HasColourLayer(target)) {
        LogRaw(LogLevel::Error, "[RenderTargets] No texture-array slot for a ", size.width, "x", size.height,
               " render target");
        return;
    }

    glGenFramebuffers(1, &target.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    target.attachedTexture = SlotTexture(colour);
    glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target.attachedTexture, 0,
                              static_cast<GLint>(colour.layer));


    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        LogRaw(LogLevel::Error, "[RenderTargets] Framebuffer of render target in texture array ",
               colour.arrayIndex, " layer ", colour.layer, " is not complete");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    CreateQuad(target);
}

void BuildRenderTargets(std::vector<RenderTarget>& targets) {
    // Targets are built at a scene start, perhaps right after a resize whose events are not polled yet.
    RefreshWindowSize();
    const WindowSize size = GetWindowSize();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        RenderTarget& target = targets[i];
        if (IsFrameTarget(i) || target.asked) {
            BuildRenderTarget(target, size.width, size.height);
        } else {
            DestroyRenderTarget(target);
            target.width = size.width;
            target.height = size.height;
        }
    }
    for (RenderTarget& target : targets) AttachColourLayer(target);
}

RenderTarget& EnsureRenderTarget(std::vector<RenderTarget>& targets, std::size_t index) {
    RenderTarget& target = targets[index];
    target.asked = true;
    if (!target.built && target.width > 0 && target.height > 0) {
        BuildRenderTarget(target, target.width, target.height);
        // The new layer may have made the slot grow, which moves every target's layer.
        AttachGrownLayers(targets);
    }
    return target;
}

void RebuildRenderTargetsAtSceneExit(AssetRegistry& assets, std::vector<RenderTarget>& targets) {
    if (assets.textureArrays) ResetTextureArrays(*assets.textureArrays);
    for (RenderTarget& target : targets) DestroyRenderTarget(target);
    MakeRenderTargets(assets, targets);
    BuildRenderTargets(targets);
}

namespace {

mat4 Identity() { return mat4::Identity(); }

PostProcessSettings ReadPostProcessSettings(const Camera* camera) {
    PostProcessSettings settings;
    if (!camera) return settings;
    settings.bloomIntensity = camera->bloomIntensity;
    settings.vignetteStrength = camera->vignetteStrength;
    settings.vignetteSoftness = camera->vignetteSoftness;
    settings.vignetteCenter = camera->vignetteCenter;
    return settings;
}

// The vignette as the last pass applies it: the strength within 0 ... 1, and the slope of the
// darkening over the distance from the centre, 1 / (inner radius - outer radius), where the inner
// radius lies softness / 2 inside the outer one. A softness of 0 is a hard edge: its slope is
// steep but finite, so the pass still darkens outside the circle and leaves the inside.
struct VignetteShape {
    float strength;
    float ramp;
};
VignetteShape ShapeVignette(const PostProcessSettings& post) {
    constexpr float hardestSoftness = 1e-4f;
    const float softness = std::clamp(post.vignetteSoftness, hardestSoftness, 1.0f);
    return {std::clamp(post.vignetteStrength, 0.0f, 1.0f), -2.0f / softness};
}

void BindTarget(const RenderTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, target.width, target.height);
}

// Clears a target that batches are then drawn into, unless it holds only its clear colour already and
// nothing is to be drawn. True when the batches are to be drawn.
bool ClearForBatches(RenderTarget& target, bool anythingToDraw) {
    if (!anythingToDraw && target.holdsOnlyClearColour) return false;
    BindTarget(target);
    glClear(GL_COLOR_BUFFER_BIT);
    target.holdsOnlyClearColour = !anythingToDraw;
    return anythingToDraw;
}

// Binds a source target's array slot to the unit of the same number and names it to the program.
// Colour buffers have one level and are read texel for texel: the frame's nearest sampler reads them
// as their own mipmap filter does, without working out a level for every tap.
void BindSource(const Shader& shader, const RenderTarget& source, const char* samplerName, const char* layerName,
                GLuint sampler) {
    if (!HasColourLayer(source)) return;
    const int unit = static_cast<int>(source.colourTexture->arrayIndex);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D_ARRAY, SlotTexture(*source.colourTexture));
    glBindSampler(static_cast<GLuint>(unit), sampler);
    shader.SetInt(samplerName, unit);
    shader.SetInt(layerName, static_cast<int>(source.colourTexture->layer));
}

void DrawQuad(const RenderTarget& target) {
    glBindVertexArray(target.vao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

struct Source {
    std::size_t target;
    const char* sampler;
    const char* layer;
};

// One full-screen pass into `framebuffer`: bind the sources, set the rest, draw `quad`'s quad. Every
// pixel is written, opaque, so nothing is cleared and nothing blended.
template <typename SetUniforms>
void RunPass(GraphicsManager& graphics, const Shader* shader, GLuint framebuffer, int width, int height,
             const RenderTarget& quad, std::initializer_list<Source> sources, SetUniforms&& setUniforms) {
    if (!shader || shader->program == 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    shader->Use();
    for (const Source& source : sources)
        BindSource(*shader, graphics.renderTargets[source.target], source.sampler, source.layer,
                   graphics.nearestSampler);
    setUniforms(*shader);
    DrawQuad(quad);
    ++graphics.drawCalls;
    // Batch draws sample images on these units with the images' own filters.
    for (const Source& source : sources)
        if (HasColourLayer(graphics.renderTargets[source.target]))
            glBindSampler(static_cast<GLuint>(graphics.renderTargets[source.target].colourTexture->arrayIndex), 0);
}

void RunPassInto(GraphicsManager& graphics, const Shader* shader, std::size_t targetIndex,
                 std::initializer_list<Source> sources) {
    const RenderTarget& target = graphics.renderTargets[targetIndex];
    RunPass(graphics, shader, target.fbo, target.width, target.height, target, sources, [](const Shader&) {});
}

bool HasIndices(const GraphicsManager& graphics, BatchId batch) {
    return batch < graphics.batches.size() && !graphics.batches[batch].indices.empty();
}

void DrawWorld(GraphicsManager& graphics, std::size_t shaderIndex, std::size_t targetIndex, const mat4& view,
               const mat4& projection) {
    const std::size_t count = std::min<std::size_t>(SortingLayerCount, graphics.batches.size());
    for (BatchId b = 0; b < count; ++b)
        if (HasIndices(graphics, b)) graphics.DrawBatch(b, shaderIndex, targetIndex, view, projection);
}

void DrawUIBatch(GraphicsManager& graphics, BatchId batch, std::size_t shaderIndex, std::size_t targetIndex) {
    if (HasIndices(graphics, batch)) graphics.DrawBatch(batch, shaderIndex, targetIndex, Identity(), Identity());
}

bool ReadyToDraw(const GraphicsManager& graphics) {
    if (graphics.renderTargets.size() >= RenderTargetCount && graphics.shaders.size() >= ShaderCount &&
        graphics.framePrograms.size() >= FrameProgramCount)
        return true;
    static bool reported = false;
    if (!reported) {
        Log(LogLevel::Error, "RenderTargets", "DrawFrame: ", graphics.renderTargets.size(),
            " render targets, ", graphics.shaders.size(), " programs and ", graphics.framePrograms.size(),
            " frame programs present, the frame needs ", RenderTargetCount, ", ", ShaderCount, " and ",
            FrameProgramCount);
        reported = true;
    }
    return false;
}

} // namespace

void DrawFrame(GraphicsManager& graphics) {
    if (!ReadyToDraw(graphics)) return;
    std::vector<RenderTarget>& targets = graphics.renderTargets;
    AttachGrownLayers(targets);

    const WindowSize window = GetWindowSize();
    // Draw order alone decides what covers what, from the very first frame on: window creation
    // leaves depth testing on, which would let sprites hide each other by z.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);

    // World into the scene target, seen through the main camera (identity without one).
    const Camera* camera = graphics.coordinator.Find<Camera>(graphics.mainCamera);
    const mat4 view = camera ? camera->view : Identity();
    const mat4 projection = camera ? camera->projection : Identity();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    BindTarget(targets[SceneTarget]);
    glClear(GL_COLOR_BUFFER_BIT);
    targets[SceneTarget].holdsOnlyClearColour = false;
    // World meshes show images and render targets, all single-level arrays (fonts and video frames,
    // which filter linearly, are UI): the nearest sampler reads them for the whole pass.
    glBindSampler(0, graphics.nearestSampler);
    DrawWorld(graphics, DefaultShader, SceneTarget, view, projection);
    glBindSampler(0, 0);

    // UI in normalised device coordinates: video under images under text. A UI image that was
    // empty and stays empty is neither cleared again nor composed.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const bool anyUI = HasIndices(graphics, VideoBatch) || HasIndices(graphics, UIBatch) || HasIndices(graphics, TextBatch);
    if (ClearForBatches(targets[UITarget], anyUI)) {
        DrawUIBatch(graphics, VideoBatch, YCrCbRGBShader, UITarget);
        DrawUIBatch(graphics, UIBatch, UITextureShader, UITarget);
        DrawUIBatch(graphics, TextBatch, UIFontShader, UITarget);
    }
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);

    // Bloom and vignette: the bright parts blurred across, then down, then added to the scene, darkened
    // towards the edges and composed with the UI straight into the window.
    const PostProcessSettings post = ReadPostProcessSettings(camera);
    const bool uiEmpty = targets[UITarget].holdsOnlyClearColour;
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    RunPassInto(graphics, graphics.FrameProgram(BrightBlurProgram), BlurHTarget,
                {{SceneTarget, "screenTexture", "layerIndex"}});
    RunPassInto(graphics, graphics.Program(VertiBlurShader), BlurVTarget,
                {{BlurHTarget, "screenTexture", "layerIndex"}});
    const VignetteShape vignette = ShapeVignette(post);
    auto setPost = [&](const Shader& s) {
        s.SetFloat("bloomIntensity", post.bloomIntensity);
        s.SetVec2("vignetteCenter", post.vignetteCenter);
        s.SetFloat("vignetteStrength", vignette.strength);
        s.SetFloat("vignetteRamp", vignette.ramp);
    };
    // Without its own program an empty UI image is composed like any other (it is transparent).
    // The composition goes straight into the window: it draws the scene target's quad (all quads are
    // the same), and the output target is left unbuilt.
    const Shader* withoutUI = uiEmpty ? graphics.FrameProgram(ComposeWithoutUIProgram) : nullptr;
    if (withoutUI && withoutUI->program)
        RunPass(graphics, withoutUI, WindowFramebuffer(), window.width, window.height, targets[SceneTarget],
                {{SceneTarget, "sceneTexture", "sceneLayerIndex"}, {BlurVTarget, "blurTexture", "blurLayerIndex"}},
                setPost);
    else
        RunPass(graphics, graphics.FrameProgram(ComposeProgram), WindowFramebuffer(), window.width, window.height,
                targets[SceneTarget],
                {{SceneTarget, "sceneTexture", "sceneLayerIndex"},
                 {BlurVTarget, "blurTexture", "blurLayerIndex"},
                 {UITarget, "uiTexture", "uiLayerIndex"}},
                setPost);
    glEnable(GL_BLEND);

    graphics.owedPicking = {true, true, view, projection};
}

void DrawPickingImage(GraphicsManager& graphics, std::size_t targetIndex, const mat4& view, const mat4& projection) {
    if (!ReadyToDraw(graphics) || (targetIndex != PickingTarget && targetIndex != UIPickingTarget)) return;
    AttachGrownLayers(graphics.renderTargets);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    RenderTarget& target = graphics.renderTargets[targetIndex];
    if (targetIndex == UIPickingTarget) {
        if (ClearForBatches(target, HasIndices(graphics, UIBatch)))
            DrawUIBatch(graphics, UIBatch, ObjectPickingUIShader, UIPickingTarget);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    BindTarget(target);
    glClear(GL_COLOR_BUFFER_BIT);
    target.holdsOnlyClearColour = false;
    DrawWorld(graphics, ObjectPickingShader, PickingTarget, view, projection);
    DrawUIBatch(graphics, UIBatch, ObjectPickingUIShader, PickingTarget);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace vesk
