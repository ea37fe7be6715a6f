// UI images: corners in device coordinates from position, size and scale, at any window size; laid
// out only when out of date; untouched by the camera; drawn and picked in the UI images only.
#include "render/RenderTargets.h"
#include "render/RenderRecords.h"
#include "scene/SceneManager.h"
#include "tests/ui/UIWorld.h"
#include "tests/support/RunningGame.h"

namespace {

using UIImages = UIWorld;

struct Placement {
    vec3 position;
    vec2 size, scale;
    float left, right, bottom, top;
};

TEST_F(UIImages, CornersFollowPositionSizeAndScale) {
    const Placement cases[] = {
        {{0, 0, 0.5f}, {0.5f, 0.5f}, {1, 1}, -1, 0, -1, 0},         // the lower-left quarter
        {{0, 0, 0}, {0.25f, 0.25f}, {2, 2}, -1, 0, -1, 0},          // the same by scale
        {{0.5f, 0.25f, 0.1f}, {0.25f, 0.5f}, {1, 0.5f}, 0, 0.5f, -0.5f, 0},
        {{0.1f, 0.9f, 0}, {1, 1}, {1, 1}, -0.8f, 1.2f, 0.8f, 2.8f}, // beyond the screen is kept
    };
    std::vector<Entity> images;
    for (const Placement& c : cases) images.push_back(Image(c.position, c.size, RedImage, c.scale));
    StartUIScene();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Placement& c = cases[i];
        const Mesh& quad = MeshOf(coordinator.GetComponent<Renderer>(images[i]).meshId);
        const vec3 corners[4] = {{c.left, c.top, c.position.z}, {c.right, c.top, c.position.z},
                                 {c.right, c.bottom, c.position.z}, {c.left, c.bottom, c.position.z}};
        for (int v = 0; v < 4; ++v) {
            EXPECT_NEAR(quad.vertices[v].position.x, corners[v].x, 1e-6f) << i << " corner " << v;
            EXPECT_NEAR(quad.vertices[v].position.y, corners[v].y, 1e-6f) << i << " corner " << v;
            EXPECT_EQ(quad.vertices[v].position.z, corners[v].z) << i << " corner " << v;
        }
        EXPECT_EQ(quad.vertices[0].uv, vec2(0, 1)) << "texture coordinates stay the quad's";
        EXPECT_EQ(quad.vertices[2].uv, vec2(1, 0));
    }
}

class UIAtWindowSize : public UIWorld, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    void TearDown() override {
        ResizeWindow(WindowWidth, WindowHeight); // before the scene exit rebuilds the targets
        UIWorld::TearDown();
    }
};

// The same element covers the same share of the screen, and text the same reference layout, at
// any window size (the targets are built at the window's size when the scene starts).
TEST_P(UIAtWindowSize, LowerLeftQuarterAndTextScaleWithTheWindow) {
    const auto [w, h] = GetParam();
    ResizeWindow(w, h);
    Image({0, 0, 0}, {0.5f, 0.5f}, RedImage);
    const vec3 at{0.6f, 0.6f, 0};
    Text("H", at, 1.0f, false, {0, 1, 0});
    StartUIScene();
    UIFrame();
    EXPECT_EQ(TargetPixel(UITarget, 0, 0), RedPixel);
    EXPECT_EQ(TargetPixel(UITarget, w / 2 - 1, h / 2 - 1), RedPixel);
    EXPECT_EQ(TargetPixel(UITarget, w / 2, h / 2 - 1), Clear);
    EXPECT_EQ(TargetPixel(UITarget, w / 2 - 1, h / 2), Clear);
    EXPECT_EQ(TargetPixel(UITarget, w - 1, 0), Clear);
    const vec2 stem = InsideStemOfH();
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(at.x * 1920 + stem.x, w), ToPixelY(at.y * 1080 + stem.y, h)),
              (Rgba{0, 255, 0, 255}));
    // The composed window shows the image over the white world.
    EXPECT_EQ(WindowPixel(w / 4, h / 4), RedPixel);
}

INSTANTIATE_TEST_SUITE_P(TwoSizes, UIAtWindowSize, ::testing::Values(std::pair{320, 180}, std::pair{640, 360}));

TEST_F(UIImages, OnlyOutOfDateElementsAreLaidOutAndTheCameraDoesNotMoveThem) {
    const Entity camera = PixelCamera();
    const Entity image = Image({0, 0, 0}, {0.5f, 0.5f}, RedImage);
    StartUIScene();
    UIFrame();
    Mesh& quad = MeshOf(coordinator.GetComponent<Renderer>(image).meshId);
    quad.vertices[0].position.x = -0.5f; // a static element is not placed again
    coordinator.GetComponent<Transform>(camera).position = {400, 300, 0};
    coordinator.GetComponent<Camera>(camera).viewDirty = true;
    UIFrame();
    EXPECT_EQ(quad.vertices[0].position.x, -0.5f);
    EXPECT_EQ(TargetPixel(UITarget, 10, 10), RedPixel);

    ui.SetPosition(image, {0.5f, 0.5f, 0});
    UIFrame();
    EXPECT_EQ(quad.vertices[0].position, vec3(0, 1, 0));
    EXPECT_EQ(TargetPixel(UITarget, 10, 10), Clear);
    EXPECT_EQ(TargetPixel(UITarget, WindowWidth / 2 + 10, WindowHeight / 2 + 10), RedPixel);

    ui.SetUIVisible(image, false);
    UIFrame();
    EXPECT_EQ(CoveredPixels(UITarget), 0);
}

TEST_F(UIImages, DepthOrdersImagesWithinTheUI) {
    const Entity low = Image({0, 0, 0.2f}, {0.5f, 0.5f}, BlueImage);
    Image({0, 0, 0.1f}, {0.25f, 0.25f}, RedImage); // under the blue one
    const Entity top = Image({0.1f, 0.1f, 0.8f}, {0.1f, 0.1f}, GreenImage);
    StartUIScene();
    UIFrame();
    EXPECT_EQ(TargetPixel(UITarget, 10, 10), BluePixel);
    EXPECT_EQ(TargetPixel(UITarget, 40, 25), GreenPixel);
    ui.SetPosition(low, {0, 0, 0.05f}); // now below the red one
    ui.SetPosition(top, {0.9f, 0.9f, 0.8f});
    UIFrame();
    EXPECT_EQ(TargetPixel(UITarget, 10, 10), RedPixel);
    EXPECT_EQ(TargetPixel(UITarget, 100, 60), BluePixel);
}

// A UI element's image is drawn by the UI passes only, whatever shape its Renderer names: it is in
// the UI image and the UI picking image, and neither in the scene nor picked where its transform is.
TEST_F(UIImages, AUIEntityIsPickedInTheUITargetAndAbsentFromTheWorld) {
    PixelCamera();
    const Entity button = Image({0, 0, 0}, {0.25f, 0.5f}, BlueImage, {1, 1}, 3); // a sprite kind
    Transform& t = coordinator.GetComponent<Transform>(button);
    t.position = {200, 60, 0};
    t.scale = {40, 40, 1};
    t.model = LocalMatrix(t.position, t.rotation, t.scale);
    coordinator.GetComponent<Renderer>(button).transformChanged = true;
    StartUIScene();
    UIFrame();
    const Renderer& renderer = coordinator.GetComponent<Renderer>(button);
    EXPECT_EQ(MeshOf(renderer.meshId).batchId, UIBatch);
    RenderSystem& render = *RunningGame().systems.renderSystem;
    EXPECT_EQ(TargetPixel(SceneTarget, 200, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 20, 20), WhitePixel);
    EXPECT_EQ(TargetPixel(UITarget, 20, 20), BluePixel);
    EXPECT_EQ(render.GetEntityAt(UIPickingTarget, 20, WindowHeight - 1 - 20), button);
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 200, WindowHeight - 1 - 60), 16777215u);
    EXPECT_EQ(render.GetEntityAt(UIPickingTarget, 200, WindowHeight - 1 - 60), 16777215u);
}

} // namespace
