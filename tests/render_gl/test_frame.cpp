// Render targets and the whole frame through the graphics manager, read back from the targets
// and from the window.
#include <gtest/gtest.h>

#include "platform/Window.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "assets/AssetManager.h"
#include "assets/Shader.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderTargets.h"
#include "tests/render_gl/GLTestEnvironment.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

constexpr vec4 SpriteColour{0.2f, 0.4f, 0.8f, 1.0f};
// SpriteColour in bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.8 * 255 = 204.
constexpr RGBA8 SpriteRGBA{51, 102, 204, 255};
constexpr RGBA8 White{255, 255, 255, 255};

// Corners run clockwise from the top left, in coordinates from -1 to 1 across the window when no
// camera moves them. On the 160 x 90 window x maps to (x + 1) * 80 and y to (y + 1) * 45, so a
// quad from -0.5 to 0.5 covers columns 40 to 119. The tests pick their pixels by this sum.
std::vector<Vertex> Quad(float left, float bottom, float right, float top, vec4 colour, float z = 0.0f) {
    std::vector<Vertex> v(4);
    const vec3 corners[4] = {{left, top, z}, {right, top, z}, {right, bottom, z}, {left, bottom, z}};
    // v is 1 at the top edge, which is what makes an image appear upright in the textured tests.
    const vec2 uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = corners[i];
        v[i].colour = colour;
        v[i].uv = uvs[i];
    }
    return v;
}

::testing::AssertionResult Near(RGBA8 actual, RGBA8 expected, int tolerance) {
    // The first channel outside the tolerance ends the check, but the message prints both whole
    // colours, as neighbouring channels often explain the miss.
    for (int c = 0; c < 4; ++c)
        if (std::abs(int(actual[c]) - int(expected[c])) > tolerance)
            return ::testing::AssertionFailure()
                   << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", "
                   << int(actual[3]) << "), expected (" << int(expected[0]) << ", " << int(expected[1]) << ", "
                   << int(expected[2]) << ", " << int(expected[3]) << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}

// The tests share one graphics manager and one coordinator for the whole program, so each starts
// and ends by emptying the batches and entities. Render targets are not reset here: one that an
// earlier test caused to be built may still be there.
class FrameTest : public ::testing::Test {
protected:
    GraphicsManager& graphics = StartedGraphics();

    void SetUp() override {
        RunningGame().coordinator.ResetAll();
        // The reset has removed the entities, so a camera id left by an earlier test must not be
        // looked up again.
        graphics.mainCamera = 0;
        // Init runs here only while there are no batches yet; later tests go on with the manager
        // as it stands.
        if (graphics.batches.empty()) graphics.Init();
        ClearBatches();
    }
    void TearDown() override {
        ClearBatches();
        RunningGame().coordinator.ResetAll();
    }

    // Empties the lists on the CPU side only. Add rebuilds the batch it changes from its mesh ids,
    // so old quads cannot return with it.
    void ClearBatches() {
        for (Batch& batch : graphics.batches) {
            batch.meshIds.clear();
            batch.vertices.clear();
            batch.indices.clear();
        }
    }
    // Quads added to one batch are drawn in the order of the calls, which several tests rely on.
    // The batch is rebuilt after each quad, so it is ready for DrawFrame at any point.
    void Add(BatchId batch, const std::vector<Vertex>& vertices) {
        ASSERT_NE(graphics.CreateQuad(batch, vertices), InvalidMeshId);
        graphics.RebuildBatch(batch);
    }
    RGBA8 TargetPixel(std::size_t target, int x, int y) {
        // Indexes the records directly instead of calling Target, which would build a missing
        // target. The target must already be built: an fbo of 0 would make the helper read the
        // window instead.
        return ReadFramebufferPixel(graphics.renderTargets[target].fbo, x, y);
    }
    RGBA8 WindowPixel(int x, int y) { return ReadFramebufferPixel(0, x, y); }
    // A picking image is drawn when first read after a frame.
    RGBA8 PickingPixel(std::size_t target, int x, int y) {
        graphics.DrawOwedPickingImage(target);
        glFinish();
        return TargetPixel(target, x, y);
    }
    // Reads the full window-sized image in one call, bottom row first, so pixel (x, y) is at index
    // y * 160 + x. As in the single-pixel helper, 0 stands for the window.
    std::vector<RGBA8> WholeImage(GLuint framebuffer) {
        std::vector<RGBA8> pixels(static_cast<std::size_t>(TestWindowWidth) * TestWindowHeight);
        glFinish();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer ? framebuffer : WindowFramebuffer());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, TestWindowWidth, TestWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    }
    // Writes the pixels as a PNG, top row first, and loads it through the normal file path, so the
    // texture comes back with the array slot and layer it was given. The failure check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    Texture LoadImage(const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgba) {
        const std::string path = (GameFolder() / "Assets" / name).string();
        WritePng8(path, width, height, 4, rgba);
        Texture texture(&RunningGame().graphics.textureArrays);
        EXPECT_TRUE(texture.LoadFromFile(path));
        return texture;
    }
};

// Returns a copy of the quad whose vertices name the texture's slot and layer. The reference sits
// in each vertex, which is what lets one batch mix images. The texture must be loaded first, or
// there is no slot to copy.
std::vector<Vertex> Textured(std::vector<Vertex> quad, const Texture& texture) {
    for (Vertex& v : quad) {
        v.arraySlot = static_cast<std::int32_t>(texture.arrayIndex);
        v.layer = static_cast<std::int32_t>(texture.layer);
    }
    return quad;
}

// Target(i) builds a target on first use, so by the end of the loop all of them exist, including
// those the frame does not use.
TEST_F(FrameTest, TargetsShareOneSlotAtWindowSizeAndAreRegisteredByName) {
    ASSERT_EQ(graphics.renderTargets.size(), RenderTargetCount);
    const std::int64_t slot = graphics.renderTargets[0].colourTexture->arrayIndex;
    ASSERT_GE(slot, 0);
    // Layers seen so far: two targets with the same layer would draw over each other.
    std::vector<std::int64_t> layers;
    for (std::size_t i = 0; i < RenderTargetCount; ++i) {
        SCOPED_TRACE(i);
        const RenderTarget& target = graphics.Target(i);
        EXPECT_EQ(target.width, TestWindowWidth);
        EXPECT_EQ(target.height, TestWindowHeight);
        EXPECT_EQ(glCheckNamedFramebufferStatus(target.fbo, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_NE(target.vao, 0u);
        EXPECT_EQ(target.colourTexture->arrayIndex, slot);
        const std::int64_t layer = target.colourTexture->layer;
        EXPECT_TRUE(layer >= 0 && layer < RunningGame().graphics.textureArrays[slot].layerCount);
        EXPECT_EQ(std::count(layers.begin(), layers.end(), layer), 0) << "layer " << layer << " taken twice";
        layers.push_back(layer);
        EXPECT_EQ(AssetManager::GetTexture(RunningGame().assets, "fbo" + std::to_string(i)), target.colourTexture);
    }
    EXPECT_EQ(RunningGame().graphics.textureArrays[slot].width, TestWindowWidth);
    EXPECT_EQ(RunningGame().graphics.textureArrays[slot].height, TestWindowHeight);
}

std::size_t FrameTargetCount() {
    std::size_t count = 0;
    // IsFrameTarget is added as 0 or 1.
    for (std::size_t i = 0; i < RenderTargetCount; ++i) count += IsFrameTarget(i);
    return count;
}

// The targets the frame leaves alone take a layer only once something uses them: a draw into one,
// a read, or a lookup of its texture by name (a sprite showing it reads its layer right after).
TEST_F(FrameTest, TargetsTheFrameLeavesAloneAreBuiltWhenFirstUsed) {
    // Earlier tests may have built extra targets, so the records are made anew to get back to the
    // frame's own set before layers are counted.
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    graphics.Init();
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, int(FrameTargetCount()));
    Add(0, Quad(-0.5f, -0.5f, 0.5f, 0.5f, SpriteColour));
    graphics.DrawFrame();
    ASSERT_TRUE(Near(WindowPixel(80, 45), SpriteRGBA, 2));
    for (std::size_t i = 0; i < RenderTargetCount; ++i) {
        SCOPED_TRACE(i);
        const RenderTarget& target = graphics.renderTargets[i];
        // Read from the records and not through Target, since asking for a target would build it
        // and spoil the check.
        EXPECT_EQ(target.fbo != 0, IsFrameTarget(i));
        EXPECT_EQ(target.colourTexture->layer >= 0, IsFrameTarget(i));
        EXPECT_EQ(target.width, TestWindowWidth) << "every target knows the size it is to have";
    }
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, int(FrameTargetCount())) << "a frame uses only its own targets";

    struct Use {
        const char* how;
        std::size_t target;
        std::function<void()> use;
    };
    // Each entry is a different route to a target that is still unbuilt. The order does not
    // matter, but the targets must differ, because a second use of the same one would take no
    // further layer.
    const std::vector<Use> uses = {
        {"looked up by name", GlitchTarget, [] { AssetManager::GetTexture(RunningGame().assets, "fbo7"); }},
        {"drawn into", SpareTarget1,
         [&] { graphics.DrawBatch(0, DefaultShader, SpareTarget1, mat4::Identity(), mat4::Identity()); }},
        {"read", CombineTarget, [&] { graphics.ReadPixel(CombineTarget, 80, 45); }},
    };
    int layers = int(FrameTargetCount());
    for (const Use& use : uses) {
        SCOPED_TRACE(use.how);
        use.use();
        const RenderTarget& target = graphics.renderTargets[use.target];
        EXPECT_EQ(glCheckNamedFramebufferStatus(target.fbo, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const std::int64_t sceneSlot = graphics.renderTargets[SceneTarget].colourTexture->arrayIndex;
        EXPECT_EQ(target.colourTexture->arrayIndex, sceneSlot);
        // The expected count goes up before the comparison, so each use must add exactly one
        // layer, in the slot the scene target is in.
        EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, ++layers);
    }
    // Batch 0 still holds the quad from the start of the test, and identity matrices keep it in
    // the middle, so pixel (80, 45) has its colour.
    EXPECT_TRUE(Near(TargetPixel(SpareTarget1, 80, 45), SpriteRGBA, 1)) << "the spare target drawn into";

    // A target asked for stays built across scene starts until the records are made again.
    graphics.Init();
    EXPECT_NE(graphics.renderTargets[GlitchTarget].fbo, 0u);
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, layers);
    // Only making the records again lets go of the extra targets; the Init above kept them.
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    graphics.Init();
    EXPECT_EQ(graphics.renderTargets[GlitchTarget].fbo, 0u);
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, int(FrameTargetCount()));
}

TEST_F(FrameTest, ASpriteReachesTheSceneTargetThePickingTargetAndTheWindow) {
    Add(0, Quad(-0.5f, -0.5f, 0.5f, 0.5f, SpriteColour));
    // A hidden quad above it in a later layer must not show anywhere.
    auto hidden = Quad(-0.5f, -0.5f, 0.5f, 0.5f, {1, 0, 0, 1});
    // The hidden quad has the same corners as the sprite and lies in a later layer, so if it were
    // drawn, every sprite check below would read red.
    for (Vertex& v : hidden) v.visible = 0;
    Add(3, hidden);
    // A UI image in the bottom-left corner, over the darkened edge of the game image.
    const vec4 uiColour{0.0f, 1.0f, 0.0f, 1.0f};
    Add(UIBatch, Quad(-1.0f, -1.0f, -0.5f, -0.5f, uiColour));
    graphics.DrawFrame();

    EXPECT_TRUE(Near(TargetPixel(SceneTarget, 80, 45), SpriteRGBA, 1));
    // Row 85 lies above the sprite, which ends near row 67, so the white background shows.
    EXPECT_EQ(TargetPixel(SceneTarget, 5, 85), White);
    EXPECT_TRUE(Near(PickingPixel(PickingTarget, 80, 45), SpriteRGBA, 1));
    EXPECT_EQ(PickingPixel(PickingTarget, 150, 45), White);
    // The UI quad covers columns 0 to 39 and rows 0 to 22. The picking target shows sprites and UI
    // together, while the UI picking target shows the UI alone and stays white where the sprite
    // is.
    EXPECT_EQ(PickingPixel(PickingTarget, 5, 5), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(PickingPixel(UIPickingTarget, 80, 45), White);
    EXPECT_EQ(PickingPixel(UIPickingTarget, 5, 5), (RGBA8{0, 255, 0, 255}));

    // The tolerance is wider than for the scene target because the window has gone through the
    // later passes, which round again.
    EXPECT_TRUE(Near(WindowPixel(80, 45), SpriteRGBA, 2));
    EXPECT_TRUE(Near(WindowPixel(5, 5), (RGBA8{0, 255, 0, 255}), 1)) << "the UI lies over the vignette";
    const RGBA8 corner = WindowPixel(155, 85);
    EXPECT_LT(corner[0], 240) << "the vignette darkens the top-right corner";
    EXPECT_EQ(corner[3], 255);
}

TEST_F(FrameTest, DrawOrderDecidesCoverageFromTheFirstFrameOn) {
    // Window creation leaves depth testing on; the frame must not let it decide anything.
    glEnable(GL_DEPTH_TEST);
    const vec4 red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    // Red fills the window, green covers columns 0 to 79 and blue columns 0 to 39. By draw order,
    // column 20 is blue, 60 green and 120 red. A depth test with the default GL_LESS would reject
    // the quads further away, and blue again for having the same depth as green.
    Add(1, Quad(-1.0f, -1.0f, 1.0f, 1.0f, red, 0.0f));
    Add(2, Quad(-1.0f, -1.0f, 0.0f, 1.0f, green, 0.5f)); // a later layer, further away by z
    Add(2, Quad(-1.0f, -1.0f, -0.5f, 1.0f, blue, 0.5f)); // same layer and z, added later
    graphics.DrawFrame();
    EXPECT_EQ(TargetPixel(SceneTarget, 20, 45), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 45), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(TargetPixel(SceneTarget, 120, 45), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(PickingPixel(PickingTarget, 20, 45), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(PickingPixel(PickingTarget, 60, 45), (RGBA8{0, 255, 0, 255}));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(FrameTest, TextCoversUIImagesWhichCoverVideoWhateverTheirDepth) {
    // Video fills the window, the UI image ends at column 119 and the text at column 79, so
    // columns 150, 100 and 20 each show a different top layer. The depths differ in sign to show
    // that they have no say.
    Add(VideoBatch, Quad(-1.0f, -1.0f, 1.0f, 1.0f, {1, 0, 0, 1}, 0.9f));
    Add(UIBatch, Quad(-1.0f, -1.0f, 0.5f, 1.0f, {0, 1, 0, 1}, 0.9f));
    Add(TextBatch, Quad(-1.0f, -1.0f, 0.0f, 1.0f, {0, 0, 1, 1}, -0.9f));
    graphics.DrawFrame();
    EXPECT_EQ(TargetPixel(UITarget, 20, 45), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(TargetPixel(UITarget, 100, 45), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(TargetPixel(UITarget, 150, 45), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(WindowPixel(20, 45), (RGBA8{0, 0, 255, 255}));
}

TEST_F(FrameTest, HalfTransparentUIBlendsEvenlyWithTheGameImage) {
    Add(0, Quad(-1.0f, -1.0f, 1.0f, 1.0f, SpriteColour));
    Add(UIBatch, Quad(-0.5f, -0.5f, 0.5f, 0.5f, {1.0f, 1.0f, 1.0f, 0.5f}));
    graphics.DrawFrame();
    // Half white over the sprite colour: (51 + 255) / 2 = 153, (102 + 255) / 2 = 178.5 and (204 +
    // 255) / 2 = 229.5. The centre is used because the default vignette leaves it alone.
    EXPECT_TRUE(Near(WindowPixel(80, 45), (RGBA8{153, 178, 229, 255}), 2));
}

TEST_F(FrameTest, BloomGlowsAroundBrightPartsWithoutWrappingAcrossEdges) {
    Add(0, Quad(-1.0f, -1.0f, 1.0f, 1.0f, {0, 0, 0, 1}));
    // y = 0.9 maps to row 85.5, so the strip takes up only the last few rows, with row 89 inside
    // it and row 84 just below.
    Add(1, Quad(-1.0f, 0.9f, 1.0f, 1.0f, {1, 1, 1, 1})); // a bright strip along the top edge
    graphics.DrawFrame();
    EXPECT_TRUE(Near(TargetPixel(BlurHTarget, 80, 89), White, 1)) << "the strip is bright enough to glow";
    // The black middle of the scene must add nothing, or the glow would not come from bright parts
    // alone.
    EXPECT_EQ(TargetPixel(BlurHTarget, 80, 45), (RGBA8{0, 0, 0, 255}));
    EXPECT_GT(TargetPixel(BlurVTarget, 80, 78)[0], 0) << "the glow reaches below the strip";
    // Sampling that repeats at the edges would bring the strip's light from the top row round to
    // row 0.
    EXPECT_EQ(TargetPixel(BlurVTarget, 80, 0), (RGBA8{0, 0, 0, 255})) << "and not around to the bottom edge";
    EXPECT_GT(WindowPixel(80, 84)[0], 0) << "the glow is added to the scene";
}

TEST_F(FrameTest, TexturedSpriteShowsItsImageUpright) {
    // 2 x 2 image: top row red, green; bottom row blue, white.
    const std::string path = (GameFolder() / "Assets" / "quadrants.png").string();
    WritePng8(path, 2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    Texture texture(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(texture.LoadFromFile(path));
    // The vertex colour is black on purpose: the image must appear in its own colours, which a
    // multiplication by the vertex colour would turn black.
    auto quad = Quad(-1.0f, -1.0f, 1.0f, 1.0f, {0, 0, 0, 1});
    for (Vertex& v : quad) {
        v.arraySlot = static_cast<std::int32_t>(texture.arrayIndex);
        v.layer = static_cast<std::int32_t>(texture.layer);
    }
    Add(2, quad);
    graphics.DrawFrame();
    // Each image pixel fills a quarter of the window, 80 x 45, so one read in each quarter shows a
    // flip along either axis.
    EXPECT_EQ(TargetPixel(SceneTarget, 20, 70), (RGBA8{255, 0, 0, 255}));
    EXPECT_EQ(TargetPixel(SceneTarget, 140, 70), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(TargetPixel(SceneTarget, 20, 20), (RGBA8{0, 0, 255, 255}));
    EXPECT_EQ(TargetPixel(SceneTarget, 140, 20), White);
}

TEST_F(FrameTest, PostChainUsesTheCameraValuesOrTheDefaultsWithoutOne) {
    Add(0, Quad(-0.5f, -0.5f, 0.5f, 0.5f, SpriteColour));
    graphics.DrawFrame();
    const RGBA8 withoutCamera = WindowPixel(155, 85);
    // Column 45 is just inside the sprite's left edge at column 40. The same pixel is read again
    // below, after the camera has moved the world.
    const RGBA8 spriteLeftEdge = TargetPixel(SceneTarget, 45, 45);
    EXPECT_TRUE(Near(spriteLeftEdge, SpriteRGBA, 1));

    Coordinator& coordinator = RunningGame().coordinator;
    const Entity cameraEntity = coordinator.CreateEntity();
    coordinator.AddComponent(cameraEntity, Camera{});
    graphics.mainCamera = cameraEntity;
    graphics.DrawFrame();
    EXPECT_EQ(WindowPixel(155, 85), withoutCamera) << "a default camera matches the defaults";

    // Find gives a pointer to the stored component, so the changes below reach the next frame
    // without adding the camera again.
    Camera* camera = coordinator.Find<Camera>(cameraEntity);
    camera->vignetteStrength = 0.0f;
    camera->view = Translate({0.5f, 0.0f, 0.0f}); // the world moves right by a quarter of the window
    graphics.DrawFrame();
    EXPECT_EQ(WindowPixel(155, 85), White) << "no vignette, white background";
    EXPECT_EQ(TargetPixel(SceneTarget, 45, 45), White) << "the camera's view moved the sprite";
    // A shift of 0.5 is 40 pixels: the sprite now covers columns 80 to 159, which takes in 150 and
    // leaves 45 white.
    EXPECT_TRUE(Near(TargetPixel(SceneTarget, 150, 45), SpriteRGBA, 1));
    EXPECT_TRUE(Near(PickingPixel(PickingTarget, 150, 45), SpriteRGBA, 1)) << "picking uses the same matrices";
}

TEST_F(FrameTest, AVignetteWithoutSoftnessDarkensOnlyOutsideItsCircle) {
    Coordinator& coordinator = RunningGame().coordinator;
    const Entity cameraEntity = coordinator.CreateEntity();
    Camera camera;
    camera.vignetteStrength = 1.0f;
    // Zero softness leaves no fade between the two regions, so the pixels below are compared
    // exactly, as plain white and plain black.
    camera.vignetteSoftness = 0.0f;
    camera.vignetteCenter = {0.0f, 0.0f}; // the bottom-left corner
    coordinator.AddComponent(cameraEntity, camera);
    graphics.mainCamera = cameraEntity;
    graphics.DrawFrame(); // nothing but the white background
    EXPECT_EQ(WindowPixel(8, 5), White) << "well inside the circle";
    // The top-right corner is the point furthest from the centre chosen above, so it is the surest
    // place to be outside the circle.
    EXPECT_EQ(WindowPixel(TestWindowWidth - 2, TestWindowHeight - 2), (RGBA8{0, 0, 0, 255})) << "outside it";
}

// The frame's merged passes against the separate programs run one by one into targets the frame
// leaves alone: bright, blur across, blur down, combine, vignette, composition.
TEST_F(FrameTest, MergedPassesStayWithinOneLevelOfTheSeparatePrograms) {
    const Texture image = LoadImage("gradient.png", 4, 4, [] {
        std::vector<std::uint8_t> rgba;
        // Sixteen different texels: red climbs from 0 to 255 in steps of 17 while green falls from
        // 255 to 60, so neither leaves the byte range.
        for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 17), std::uint8_t(255 - i * 13), 230, 255});
        return rgba;
    }());
    Add(0, Quad(-1.0f, -1.0f, 1.0f, 1.0f, {0.35f, 0.6f, 0.9f, 1.0f}));
    Add(1, Textured(Quad(-0.8f, -0.6f, 0.2f, 0.9f, {0, 0, 0, 1}), image));
    Add(2, Quad(0.3f, -0.9f, 0.9f, -0.2f, {1.0f, 0.95f, 0.9f, 1.0f})); // bright enough to glow
    Add(UIBatch, Quad(-0.2f, -0.3f, 0.6f, 0.4f, {0.9f, 0.1f, 0.3f, 0.6f}));
    Coordinator& coordinator = RunningGame().coordinator;
    const Entity cameraEntity = coordinator.CreateEntity();
    Camera camera;
    // Camera values unlike plain extremes make each effect contribute, so a pass that ignored its
    // setting would show as a difference.
    camera.bloomIntensity = 30.0f;
    camera.vignetteStrength = 0.7f;
    camera.vignetteSoftness = 0.6f;
    camera.vignetteCenter = {0.4f, 0.55f};
    coordinator.AddComponent(cameraEntity, camera);
    graphics.mainCamera = cameraEntity;
    graphics.DrawFrame();
    const std::vector<RGBA8> merged = WholeImage(0);

    // One pass of the separate chain: the program to run, the target to fill, and for each source
    // target the names of the uniforms that take its texture unit and its layer.
    struct Step {
        std::size_t program, target;
        std::vector<std::pair<std::size_t, std::pair<const char*, const char*>>> sources;
    };
    const std::size_t bright = BrightTarget, across = SpareTarget1, down = SpareTarget9, combined = CombineTarget,
                      vignetted = VignetteTarget, composed = OutputTarget;
    // Order matters: each step reads what earlier steps or the frame have drawn. SceneTarget and
    // UITarget still hold the results of the DrawFrame above, so both chains start from the same
    // picture.
    const std::vector<Step> steps = {
        {BrightShader, bright, {{SceneTarget, {"screenTexture", "layerIndex"}}}},
        {HoriBlurShader, across, {{bright, {"screenTexture", "layerIndex"}}}},
        {VertiBlurShader, down, {{across, {"screenTexture", "layerIndex"}}}},
        {CombiShader, combined,
         {{SceneTarget, {"screenTexture", "screenLayerIndex"}}, {down, {"blurTexture", "blurLayerIndex"}}}},
        {VignetteShader, vignetted, {{combined, {"screenTexture", "layerIndex"}}}},
        {FinalOutputShader, composed,
         {{vignetted, {"gameTexture", "gameLayerIndex"}}, {UITarget, {"uiTexture", "uiLayerIndex"}}}},
    };
    // With blending on, a pass would mix with what its target held before instead of replacing it.
    glDisable(GL_BLEND);
    for (const Step& step : steps) {
        ASSERT_NE(graphics.Program(step.program), nullptr);
        const Shader& shader = *graphics.Program(step.program);
        // Some of these targets are not built until this call, so the fbo, size and vertex array
        // are taken from what it returns.
        const RenderTarget& target = graphics.Target(step.target);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, target.width, target.height);
        shader.Use();
        for (const auto& [source, names] : step.sources) {
            const Texture& colour = *graphics.Target(source).colourTexture;
            // The array slot doubles as the texture unit, and the sampler gets the same number.
            // Two sources in the same slot simply bind the same array twice and differ by layer.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(colour.arrayIndex));
            // The target drawn into can be a layer of this same array. That works because no step
            // reads the layer it writes.
            glBindTexture(GL_TEXTURE_2D_ARRAY, RunningGame().graphics.textureArrays[colour.arrayIndex].id);
            shader.SetInt(names.first, static_cast<int>(colour.arrayIndex));
            shader.SetInt(names.second, static_cast<int>(colour.layer));
        }
        shader.SetFloat("vignetteStrength", step.program == BrightShader ? 1.0f : camera.vignetteStrength);
        shader.SetFloat("bloomIntensity", camera.bloomIntensity);
        shader.SetFloat("vignetteSoftness", camera.vignetteSoftness);
        shader.SetVec2("vignetteCenter", camera.vignetteCenter);
        glBindVertexArray(target.vao);
        // Two triangles from the index buffer recorded in the target's vertex array; the null
        // pointer is an offset of zero into it.
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        glBindVertexArray(0);
    }
    // Blending is put back on before leaving, as the context is shared with the other tests.
    glEnable(GL_BLEND);
    const std::vector<RGBA8> separate = WholeImage(graphics.renderTargets[composed].fbo);

    int worst = 0, differing = 0;
    for (std::size_t i = 0; i < merged.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            // Both images are opaque-sized byte arrays of equal length, so index i is the same
            // pixel in each. The separate chain stores its result in 8 bits after every pass, and
            // that extra rounding is why one level of difference is allowed.
            const int difference = std::abs(int(merged[i][c]) - int(separate[i][c]));
            worst = std::max(worst, difference);
            differing += difference != 0;
        }
    EXPECT_LE(worst, 1) << differing << " channels differ";
    // Pixel (120, 20) lies in the bright quad, which spans columns 104 to 151. Without glow there,
    // the comparison would pass without having tested the bloom passes.
    EXPECT_GT(TargetPixel(BlurVTarget, 120, 20)[0], 0) << "the picture has glow in it";
}

TEST_F(FrameTest, TargetsFollowTheirSlotWhenItGrowsAndAreRebuiltAtSceneExit) {
    // Window-sized images join the render targets' slot and make it grow twice.
    const std::string path = (GameFolder() / "Assets" / "window_sized.png").string();
    WriteSolidPng(path, TestWindowWidth, TestWindowHeight, {9, 9, 9, 255});
    const std::int64_t slot = graphics.renderTargets[0].colourTexture->arrayIndex;
    // Twenty images of the window's size go to the slot the targets use, since the size decides
    // the slot.
    std::vector<Texture> images(20, Texture(&RunningGame().graphics.textureArrays));
    for (Texture& image : images) {
        ASSERT_TRUE(image.LoadFromFile(path));
        EXPECT_EQ(image.arrayIndex, slot);
    }
    EXPECT_GE(RunningGame().graphics.textureArrays[slot].capacity, RunningGame().graphics.textureArrays[slot].layerCount);
    Add(0, Quad(-0.5f, -0.5f, 0.5f, 0.5f, SpriteColour));
    graphics.DrawFrame();
    // Checks both directions after the growth: the framebuffers must write to the slot's present
    // texture, and the later passes must sample from it, or the window would not show the sprite.
    EXPECT_TRUE(Near(TargetPixel(SceneTarget, 80, 45), SpriteRGBA, 1));
    EXPECT_TRUE(Near(WindowPixel(80, 45), SpriteRGBA, 2));

    const auto oldTexture = graphics.renderTargets[0].colourTexture;
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    ASSERT_EQ(graphics.renderTargets.size(), RenderTargetCount);
    EXPECT_NE(graphics.renderTargets[0].colourTexture, oldTexture);
    EXPECT_EQ(AssetManager::GetTexture(RunningGame().assets, "fbo0"), graphics.renderTargets[0].colourTexture);
    EXPECT_EQ(graphics.renderTargets[0].colourTexture->arrayIndex, 0) << "a freshly reset table";
    // The layers of the frame's targets are already taken here, before Init runs. Init below must
    // therefore reuse them, and the count must not change.
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, int(FrameTargetCount()));
    EXPECT_TRUE(RunningGame().graphics.textureArrays[1].IsFree());

    // The next scene start builds them again at the same size without taking new layers.
    graphics.Init();
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, int(FrameTargetCount()));
    Add(0, Quad(-0.5f, -0.5f, 0.5f, 0.5f, SpriteColour));
    graphics.DrawFrame();
    EXPECT_TRUE(Near(WindowPixel(80, 45), SpriteRGBA, 2));
}

TEST_F(FrameTest, ABatchMixingImageArraysShowsEveryImageInDrawOrder) {
    // Two sizes: two texture-array slots.
    auto solid = [](int pixels, RGBA8 rgba) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(pixels) * 4);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = rgba[i % 4];
        return image;
    };
    const Texture red = LoadImage("red2.png", 2, 2, solid(4, RGBA8{255, 0, 0, 255}));
    const Texture blue = LoadImage("blue4.png", 4, 4, solid(16, RGBA8{0, 0, 255, 255}));
    // The test means something only if the images sit in different slots, so it stops here if they
    // do not.
    ASSERT_NE(red.arrayIndex, blue.arrayIndex);
    Add(0, Textured(Quad(-1.0f, -1.0f, 0.0f, 1.0f, {0, 0, 0, 1}), red));            // left half red
    Add(0, Textured(Quad(-0.5f, -1.0f, 0.5f, 1.0f, {0, 0, 0, 1}), blue));           // then blue over the middle
    Add(0, Quad(0.25f, -1.0f, 0.75f, 1.0f, {0, 1, 0, 1}));                          // an untextured green strip
    // Red, blue and red again: gathering the quads by image array would draw this strip before the
    // blue one and lose it, so only the order of adding gives the right picture.
    Add(0, Textured(Quad(-0.25f, -1.0f, 0.0f, 1.0f, {0, 0, 0, 1}), red));           // red again, over the blue
    auto hidden = Textured(Quad(-1.0f, -1.0f, 1.0f, 1.0f, {0, 0, 0, 1}), blue);      // a hidden cover of it all
    for (Vertex& v : hidden) v.visible = 0;
    Add(0, hidden);
    graphics.DrawFrame();
    const RGBA8 redPixel{255, 0, 0, 255}, bluePixel{0, 0, 255, 255}, greenPixel{0, 255, 0, 255};
    // Red covers columns 0 to 79, blue 40 to 119, green 100 to 139 and the second red 60 to 79. So
    // 20 is red, 50 blue, 70 red again and 110 green over blue, while 150 stays white because the
    // full cover is hidden.
    EXPECT_EQ(TargetPixel(SceneTarget, 20, 45), redPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 50, 45), bluePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 70, 45), redPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 110, 45), greenPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 150, 45), White);
}

TEST_F(FrameTest, PickingImagesAreDrawnWhenReadAndShowTheFrameThatWasDrawn) {
    Add(0, Quad(-1.0f, -1.0f, 0.0f, 1.0f, SpriteColour)); // the left half
    const float marker[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    // Magenta occurs nowhere in the scene, so finding it after the frame proves that the frame did
    // not touch the picking target.
    glClearNamedFramebufferfv(graphics.renderTargets[PickingTarget].fbo, GL_COLOR, 0, marker);
    graphics.DrawFrame();
    glFinish();
    // TargetPixel reads the stored image as it is; PickingPixel or ReadPixel would have it drawn
    // first and hide what is checked here.
    EXPECT_EQ(TargetPixel(PickingTarget, 20, 45), (RGBA8{255, 0, 255, 255})) << "not drawn by the frame";

    // The sprite moves to the right half and its batch is rebuilt before anything reads: a read
    // still answers for the frame that was drawn.
    Mesh* mesh = graphics.FindMesh(graphics.batches[0].meshIds.back());
    ASSERT_NE(mesh, nullptr);
    // Adding 1 to x moves the quad from the range -1 to 0 into 0 to 1, which is from columns 0 to
    // 79 over to columns 80 to 159.
    for (Vertex& v : mesh->vertices) v.position.x += 1.0f;
    graphics.RebuildBatch(0);
    const vec4 left = graphics.ReadPixel(PickingTarget, 20, 45);
    const vec4 right = graphics.ReadPixel(PickingTarget, 140, 45);
    // ReadPixel gives channels from 0 to 1, so the sprite is recognised by its blue of 0.8, and
    // the white background by a red of 1.
    EXPECT_NEAR(left.z, 0.8f, 0.01f) << "the sprite where the frame drew it";
    EXPECT_EQ(right.x, 1.0f);
    EXPECT_EQ(graphics.ReadPixel(UIPickingTarget, 20, 45).y, 1.0f) << "the UI image, white, drawn as well";

    // The next frame draws the moved sprite; its picking image follows once read.
    graphics.DropOwedPickingImages();
    graphics.DrawFrame();
    // The two sides have changed places: column 20 is background now and column 140 is the sprite.
    EXPECT_EQ(graphics.ReadPixel(PickingTarget, 20, 45).x, 1.0f);
    EXPECT_NEAR(graphics.ReadPixel(PickingTarget, 140, 45).z, 0.8f, 0.01f);
}

TEST_F(FrameTest, AUIImageThatGoesAwayLeavesNothingOnTheGame) {
    Add(0, Quad(-1.0f, -1.0f, 1.0f, 1.0f, SpriteColour));
    Add(UIBatch, Quad(-0.5f, -0.5f, 0.5f, 0.5f, {0, 1, 0, 1}));
    graphics.DrawFrame();
    EXPECT_EQ(WindowPixel(80, 45), (RGBA8{0, 255, 0, 255}));
    EXPECT_EQ(PickingPixel(UIPickingTarget, 80, 45), (RGBA8{0, 255, 0, 255}));

    // Only the mesh ids are removed. Rebuilding then has to cope with an empty list and leave
    // nothing of the old quad to draw.
    graphics.batches[UIBatch].meshIds.clear();
    graphics.RebuildBatch(UIBatch);
    for (int frame = 0; frame < 2; ++frame) { // the first frame clears, the second finds it clear
        SCOPED_TRACE(frame);
        graphics.DropOwedPickingImages();
        graphics.DrawFrame();
        // The UI target must be transparent and not just black, since its alpha decides how much
        // of the game image shows through.
        EXPECT_EQ(TargetPixel(UITarget, 80, 45), (RGBA8{0, 0, 0, 0}));
        EXPECT_TRUE(Near(WindowPixel(80, 45), SpriteRGBA, 2));
        // White is the empty colour of a picking image, so no trace of the removed UI quad can
        // still be picked.
        EXPECT_EQ(PickingPixel(UIPickingTarget, 80, 45), White);
    }
}

// Asks the driver for the format the storage really has, not the one the engine requested. The
// value stays 0 if the query fails, which matches none of the formats compared below.
GLint StorageFormat(GLuint arrayTexture) {
    GLint format = 0;
    glGetTextureLevelParameteriv(arrayTexture, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    return format;
}

TEST_F(FrameTest, LowQualityShrinksImagesButKeepsPickingIdsExact) {
    // The format is set before the records are made again so that the arrays created afterwards
    // pick it up.
    graphics.internalFormat = GL_RGBA4;
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    graphics.Init();
    const std::string path = (GameFolder() / "Assets" / "low.png").string();
    WriteSolidPng(path, 8, 8, {200, 100, 50, 255});
    Texture image(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(image.LoadFromFile(path));
    EXPECT_EQ(StorageFormat(RunningGame().graphics.textureArrays[image.arrayIndex].id), GL_RGBA4);
    const std::int64_t targetSlot = graphics.renderTargets[PickingTarget].colourTexture->arrayIndex;
    // Ids need all 8 bits. With 4 bits a channel has 16 levels, so 0x12 (18) would be stored as 1
    // and read back as 17, or 0x11, which names another entity.
    EXPECT_EQ(StorageFormat(RunningGame().graphics.textureArrays[targetSlot].id), GL_RGBA8);

    // Entity 0x123456 in its id colour.
    Add(0, Quad(-0.5f, -0.5f, 0.5f, 0.5f, {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1.0f}));
    graphics.DrawFrame();
    // Compared without a tolerance, because an id that is off by one level is a different id.
    EXPECT_EQ(PickingPixel(PickingTarget, 80, 45), (RGBA8{0x12, 0x34, 0x56, 255}));

    // The manager is shared, so the full format and fresh targets are put back for the tests that
    // follow.
    graphics.internalFormat = GL_RGBA8;
    RebuildRenderTargetsAtSceneExit(graphics.assets, graphics.renderTargets);
    graphics.Init();
}

} // namespace
