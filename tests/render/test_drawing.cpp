// What reaches the pixels: sprites in the scene target, their order, hiding, picking and the debug outlines.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "app/Application.h"
#include "input/InputManager.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"
#include "render/RenderTargets.h"
#include "scene/SceneManager.h"
#include "tests/render/RenderTestWorld.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

using Drawing = RenderTestWorld;

// Pins down which pixels a sprite covers. A 20-unit square centred on (100, 60) fills columns 90
// to 109 and rows 50 to 69, so 110 and 70 are already background. Rows count upward from the
// bottom, and white is what the target holds where nothing is drawn.
TEST_F(Drawing, TexturedSpriteCoversItsSquareInTheSceneTarget) {
    PixelCamera();
    Sprite({100, 60, 0}, 20, 0, RedImage); // x 90 ... 110, y 50 ... 70
    Sprite({250, 120, 0}, 10, 3, BlueImage);
    StartScene();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 90, 50), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 109, 69), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 110, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 89, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 70), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 250, 120), BluePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 10, 10), WhitePixel);

    // Outside a load the start walks only the loading-screen set.
    const Entity late = Sprite({0, 0, 0}, 1, 0);
    // A second start with no load in progress. The late sprite is not in the loading-screen set,
    // so it must come out without a mesh.
    RunningGame().systems.renderSystem->Init();
    EXPECT_FALSE(coordinator.GetComponent<Renderer>(late).meshCreated);
}

// Each pair overlaps in part, so one probe in the overlap shows which sprite is on top and one
// beside it shows that the lower sprite was drawn at all. Blue covers x 90 to 110 and red 95 to
// 115: 103 lies in both, 92 in blue alone.
TEST_F(Drawing, SortingLayerDecidesBeforeZ) {
    PixelCamera();
    Sprite({100, 60, 0.9f}, 20, 1, BlueImage);
    Sprite({105, 60, 0.1f}, 20, 2, RedImage); // higher layer, lower z: still on top
    const Entity green = Sprite({200, 60, 0.7f}, 20, 4, GreenImage);
    Sprite({205, 60, 0.3f}, 20, 4, BlueImage); // same layer: the larger z is drawn later
    StartScene();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 103, 60), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 92, 60), BluePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 203, 60), GreenPixel);

    // Green drops from z 0.7 to 0.1, below blue's 0.3, so the next frame has to sort layer 4
    // again. Blue starts at x 195, which leaves 192 to green in either order.
    Place(green, {200, 60, 0.1f});
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 203, 60), BluePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 192, 60), GreenPixel);
}

TEST_F(Drawing, HiddenMeshesLeaveNoPixels) {
    PixelCamera();
    const Entity inactive = Sprite({60, 60, 0}, 20, 0, RedImage);
    const Entity hidden = Sprite({160, 60, 0}, 20, 0, GreenImage);
    // Switched off before the start, so the mesh has to be hidden from its first frame, while the
    // other sprite is hidden later through the render system.
    coordinator.SetActive(inactive, false);
    StartScene();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 60), GreenPixel);

    coordinator.SetActive(inactive, true);
    // The entity's active flag was changed through the coordinator; this call carries the change
    // over to the meshes before the frame is drawn.
    RunningGame().systems.renderSystem->RefreshVisibility();
    RunningGame().systems.renderSystem->SetVisibility(hidden, false);
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 60), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 60), WhitePixel);
    // A hidden mesh must vanish from the picking image too, or clicks would still hit it. 16777215
    // is 0xFFFFFF, the id read where no entity was drawn. The point maps to target row 59, inside
    // the sprite's rows 50 to 69.
    EXPECT_EQ(RunningGame().systems.renderSystem->GetEntityAt(PickingTarget, 160, WindowHeight - 60), 16777215u);
}

TEST_F(Drawing, PickingNamesTheEntityUnderAPoint) {
    PixelCamera();
    // With ids up to 255 only one colour byte would be in use, and a mistake in the others would
    // go unnoticed. The assertion below makes sure that the padding worked.
    for (int i = 0; i < 300; ++i) coordinator.CreateEntity(); // ids past one byte
    const Entity low = Sprite({60, 40, 0}, 20, 0, RedImage);
    const Entity high = Sprite({200, 100, 0}, 30, 6, BlueImage);
    ASSERT_GT(low, 255u);
    StartScene();
    Frame();
    RenderSystem& render = *RunningGame().systems.renderSystem;
    // Window points, origin at the top left.
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 60, WindowHeight - 1 - 40), low);
    // Window rows run down and target rows run up, hence the flip: target row 100 is window row
    // WindowHeight - 1 - 100.
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 200, WindowHeight - 1 - 100), high);
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 5, 5), 16777215u);
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 0, 0), 16777215u);
    // A point outside the window gives the same "nothing here" id as an empty spot, so callers
    // need no range check of their own.
    EXPECT_EQ(render.GetEntityAt(PickingTarget, -3, 400), 16777215u); // outside the window
    EXPECT_EQ(render.GetEntityAt(UIPickingTarget, 60, WindowHeight - 1 - 40), 16777215u); // world is not UI

    InputManager& input = RunningGame().input;
    // The cursor position has fractions. The sprite spans x 185 to 215 and y 85 to 115, so the
    // point stays well inside it whichever way the fraction is dropped.
    input.mouseX = 201.7;
    input.mouseY = WindowHeight - 1 - 100 + 0.9;
    EXPECT_EQ(render.GetClickedEntity(PickingTarget), high);
    // Indices that name no picking image give 0xFFFFFFFF, which differs from the 16777215 of a
    // valid image with nothing under the point.
    for (std::int32_t index : {13, 14, 1000, -1})
        EXPECT_EQ(render.GetClickedEntity(index), 0xFFFFFFFFu) << index;

    // The targets keep their size when the window grows; window points are scaled onto them.
    glfwSetWindowSize(GetWindowHandle(), WindowWidth * 2, WindowHeight * 2);
    // The new size arrives as a window event, so the loop handles events until it shows up,
    // waiting at most 50 times 0.02 s, about one second. The assertion after it stops the test if
    // the size did not change.
    for (int i = 0; i < 50 && GetWindowSize().width != WindowWidth * 2; ++i) {
        glfwWaitEventsTimeout(0.02);
    }
    ASSERT_EQ(GetWindowSize().width, WindowWidth * 2);
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 2 * 60, 2 * (WindowHeight - 1 - 40)), low);
    // Two window pixels share one target pixel in each direction here. The odd coordinate 401
    // halves to 200, so the second pixel of the pair must give the same entity as the first.
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 2 * 200 + 1, 2 * (WindowHeight - 1 - 100) + 1), high);
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 2 * 5, 2 * 5), 16777215u);
    // Back to the usual size, waiting for the event again, so that code running after this test
    // meets the window it expects.
    glfwSetWindowSize(GetWindowHandle(), WindowWidth, WindowHeight);
    for (int i = 0; i < 50 && GetWindowSize().width != WindowWidth; ++i) glfwWaitEventsTimeout(0.02);
}

// A UI image must win over a world sprite below it in the general picking image, and be alone in
// the UI one. The probe column 75 lies in the sprite's 70 to 110 and in the image's 0 to 80.
TEST_F(Drawing, UIImagesArePickedInBothPickingImages) {
    PixelCamera();
    const Entity world = Sprite({90, 40, 0}, 40, 0, RedImage); // x 70 ... 110
    const Entity button = Sprite({0, 0, 0}, 1, 0, BlueImage, 6);
    coordinator.AddComponent(button, UI{});
    StartScene();
    // The UI system writes corners in device coordinates: here the left quarter of the window, x 0 ... 80.
    Mesh& quad = *graphics.FindMesh(MeshId{coordinator.GetComponent<Renderer>(button).meshId});
    const vec3 corners[] = {{-1, 1, 0}, {-0.5f, 1, 0}, {-0.5f, -1, 0}, {-1, -1, 0}};
    for (int i = 0; i < 4; ++i) quad.vertices[i].position = corners[i];
    // Writing to the vertices directly changes no batch flag. Without this mark the frame would go
    // on drawing the merged copy made from the old corners.
    graphics.MarkBatchNotBuilt(UIBatch);
    Frame();
    RenderSystem& render = *RunningGame().systems.renderSystem;
    const int x = 75, y = WindowHeight - 1 - 40; // under both the sprite and the UI image
    EXPECT_EQ(render.GetEntityAt(PickingTarget, x, y), button);
    EXPECT_EQ(render.GetEntityAt(UIPickingTarget, x, y), button);
    EXPECT_EQ(render.GetEntityAt(PickingTarget, 100, y), world); // right of the image
    EXPECT_EQ(render.GetEntityAt(UIPickingTarget, 100, y), 16777215u);
    // UI quads are placed by the UI system, never re-baked from the transform.
    EXPECT_EQ(quad.vertices[0].position, vec3(-1, 1, 0));
}

// Picking reads an entity id back from a pixel, so id to colour to id must be exact for 24 bits.
// The list takes the edges of the bytes, and the loop runs through every value of the second byte.
TEST_F(Drawing, EntityIdColourRoundTripsEveryByte) {
    for (Entity e : {0u, 1u, 255u, 256u, 1999u, 0x00FFFFFFu, 0x00ABCDEFu})
        EXPECT_EQ(DecodeEntityIdColour(EntityIdColour(e)), e);
    for (std::uint32_t byte = 0; byte < 256; ++byte)
        ASSERT_EQ(DecodeEntityIdColour(EntityIdColour(byte << 8)), byte << 8);
    // White decodes to the largest 24-bit value, which is why a picking image showing plain white
    // reads as "no entity" in the tests above.
    EXPECT_EQ(DecodeEntityIdColour({1, 1, 1, 1}), 16777215u);
}

// The first camera looks at (160, 90), the middle of the target, so world and target coordinates
// agree. The second looks at the sprite with zoom 2, which brings the sprite to the middle at
// double size.
TEST_F(Drawing, TheFrameIsSeenThroughTheMainCamera) {
    const Entity near = CameraEntity({160, 90}, true, true);
    const Entity zoomed = CameraEntity({100, 60}, false, false, 2.0f);
    Sprite({100, 60, 0}, 20, 0, RedImage);
    StartScene();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 90), WhitePixel);

    // Only the new camera is switched on here; the frame has to make it the main one and leave the
    // former one off. The 40-pixel square then spans x 140 to 180 and y 70 to 110, so 139 and 181
    // are just outside.
    coordinator.GetComponent<Camera>(zoomed).isActive = true;
    Frame(); // centred on the sprite at twice the size: 40 pixels across
    EXPECT_EQ(graphics.mainCamera, zoomed);
    EXPECT_FALSE(coordinator.GetComponent<Camera>(near).isActive);
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 90), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 141, 90), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 178, 108), RedPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 139, 90), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 181, 90), WhitePixel);
}

TEST_F(Drawing, NewScenesDrawTheirOwnLayers) {
    PixelCamera();
    Sprite({100, 60, 0}, 20, 3, RedImage);
    StartScene();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), RedPixel);
    EndScene();

    PixelCamera();
    const Entity next = Sprite({100, 60, 0}, 20, 7, GreenImage);
    StartScene();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), GreenPixel);
    // Layer 3 was used by the scene that ended. Anything left in its list would draw, or look up,
    // a mesh of that scene.
    EXPECT_TRUE(graphics.batches[3].meshIds.empty());
    EXPECT_EQ(graphics.batches[7].meshIds, std::vector<MeshId>{MeshId{coordinator.GetComponent<Renderer>(next).meshId}});
    EXPECT_EQ(RunningGame().systems.renderSystem->GetEntityAt(PickingTarget, 100, WindowHeight - 1 - 60), next);
}

TEST_F(Drawing, ASceneChangeShowsOnlyTheLoadingScreenAndReportsProgress) {
    SceneManager& scenes = RunningGame().scenes;
    PixelCamera();
    // The loading screen: a bar (a UI element) and one sprite, started outside the load.
    const Entity bar = coordinator.CreateEntity();
    coordinator.AddComponent(bar, UI{});
    const Entity screen = Sprite({60, 60, 0}, 20, 0, GreenImage);
    scenes.isFirstLoad = false;
    scenes.loadingScreenEntities = {0, bar, screen};
    scenes.loadingBarEntity = bar;
    // Loading is not under way yet, so this start makes meshes for the loading-screen set alone.
    // The new scene's sprites do not exist at this point.
    RunningGame().systems.renderSystem->Init();
    ASSERT_TRUE(coordinator.GetComponent<Renderer>(screen).meshCreated);

    // The new scene: 120 sprites, one of them where the screen sprite is not.
    const Entity first = Sprite({200, 60, 0}, 20, 1, RedImage);
    // The filler sprites sit far off the image and serve to reach the reporting interval. With the
    // screen sprite and the red one there are 121 renderers; the bar has none.
    for (int i = 1; i < 120; ++i) Sprite({-500, -500, 0}, 1, 2, RedImage);
    scenes.progressSteps = 9;
    scenes.progressStep = 1.0f / 9;
    scenes.progressCount = 2;
    scenes.isLoading = true;
    RunningGame().systems.cameraSystem->SelectCamerasAtStart();
    RunningGame().systems.renderSystem->Init(); // reports after the 50th and the 100th of 121 renderers
    // Two of nine steps are done, and each report adds 50/121 of a step. That is 0.2222 + 0.0918 =
    // 0.3141 of the whole, and a full bar is 0.68 wide, so about 0.2136.
    const float expected = (2.0f / 9 + 2 * (50.0f / 121) / 9) * 0.68f;
    EXPECT_NEAR(coordinator.GetComponent<UI>(bar).size.x, expected, 1e-5f);
    // The mesh is made during the load but starts hidden, which keeps the half-loaded scene off
    // the screen.
    EXPECT_EQ(graphics.FindMesh(MeshId{coordinator.GetComponent<Renderer>(first).meshId})->vertices[0].visible, 0);
    graphics.MarkAllBatchesForRebuild();
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 60), GreenPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 200, 60), WhitePixel);

    scenes.isLoading = false;
    coordinator.SetActive(screen, false);
    RunningGame().systems.renderSystem->RefreshVisibility();
    // Nothing has moved the sprite since the load, so the test raises the flag itself before the
    // frame in which the sprite must appear at its place.
    coordinator.GetComponent<Renderer>(first).transformChanged = true;
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 200, 60), RedPixel);

    // The scene manager belongs to the running game and not to this test, so the loading state is
    // put back; 0xFFFFFFFF stands for no bar.
    scenes.isFirstLoad = true;
    scenes.loadingScreenEntities.clear();
    scenes.loadingBarEntity = 0xFFFFFFFFu;
    scenes.progressCount = 0;
    // This test calls Init directly instead of StartScene, so it has to mark the scene as running
    // itself.
    sceneRunning = true;
}

TEST_F(Drawing, ColliderOutlinesAreDrawnOverTheFrameOnlyWhileShown) {
    PixelCamera();
    const Entity boxed = Sprite({100, 90, 0}, 10, 0, RedImage);
    AABBCollider2D box;
    box.min = {40, 30};
    box.max = {240, 150};
    coordinator.AddComponent(boxed, box);
    StartScene();
    Frame();
    // Looks for green within two pixels across the edge, since a thin line may land a pixel beside
    // its exact coordinate. For a vertical edge the search moves in x, for a horizontal one in y.
    // It reads the window, where the overlay is drawn.
    auto greenNear = [](int x, int y, bool vertical) {
        for (int d = -2; d <= 2; ++d)
            if (WindowPixel(vertical ? x + d : x, vertical ? y : y + d) == GreenPixel) return true;
        return false;
    };
    EXPECT_FALSE(greenNear(40, 90, true));
    graphics.showColliders = true;
    Frame();
    EXPECT_TRUE(greenNear(40, 90, true));
    EXPECT_TRUE(greenNear(240, 90, true));
    EXPECT_TRUE(greenNear(140, 150, false));
    EXPECT_TRUE(greenNear(140, 30, false));
    // The middle of the box is far from all four edges, so this fails if the box is filled instead
    // of outlined.
    EXPECT_FALSE(greenNear(140, 90, false));
    // Outlines are a debug overlay: never in the scene or picking images.
    EXPECT_EQ(TargetPixel(SceneTarget, 40, 90), WhitePixel);
}

// Rebuilds that keep a batch's members keep its merged indices: image and visibility edits still
// reach the pixels, and the batch's runs stay those of its lists.
TEST_F(Drawing, EditsOfABatchWithTheSameMembersReachThePixels) {
    PixelCamera();
    const Entity left = Sprite({60, 60, 0}, 20, 0, RedImage);
    const Entity middle = Sprite({160, 60, 0}, 20, 0, RedImage);
    const Entity right = Sprite({260, 60, 0}, 20, 0, RedImage);
    StartScene();
    Frame();
    // A reference, so later checks see the batch as the frames change it, while the indices below
    // are copied to have a state to compare with.
    const Batch& batch = graphics.batches[0];
    const std::vector<std::uint32_t> indices = batch.indices;
    // Computes the runs afresh from the merged lists and compares them field by field with the
    // stored ones. Stale runs would draw part of the batch with the wrong image or program.
    auto runsAreCurrent = [&] {
        std::vector<TextureRun> fresh;
        FindTextureRuns(batch.vertices, batch.indices, 3, fresh);
        if (fresh.size() != batch.runs.size()) return false;
        for (std::size_t i = 0; i < fresh.size(); ++i)
            if (fresh[i].firstIndex != batch.runs[i].firstIndex || fresh[i].indexCount != batch.runs[i].indexCount ||
                fresh[i].slot != batch.runs[i].slot || fresh[i].plain != batch.runs[i].plain)
                return false;
        return true;
    };
    const Renderer& middleRenderer = coordinator.GetComponent<Renderer>(middle);

    // No image: the mesh's own colour, its entity id colour.
    graphics.SetMeshTexture(MeshId{middleRenderer.meshId}, "");
    Frame();
    // The target stores bytes, so each channel is scaled by 255 and rounded by adding 0.5 before
    // the cut to int.
    const vec4 idColour = EntityIdColour(middle);
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 60),
              (Rgba{int(idColour.x * 255 + 0.5f), int(idColour.y * 255 + 0.5f), int(idColour.z * 255 + 0.5f), 255}));
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 60), RedPixel);
    EXPECT_TRUE(runsAreCurrent());

    // An image edit and a visibility edit fall into the same frame, so one rebuild of the batch
    // has to carry both.
    ASSERT_TRUE(RunningGame().systems.renderSystem->SetTextureToEntity(middle, GreenImage));
    RunningGame().systems.renderSystem->SetVisibility(left, false);
    Frame();
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 60), GreenPixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 60, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 260, 60), RedPixel);
    EXPECT_TRUE(runsAreCurrent());
    // Hiding a mesh leaves its indices in the batch, because the vertices carry the visibility.
    // The list is therefore the same with the left sprite hidden.
    EXPECT_EQ(batch.indices, indices);

    // A new member lays the batch out again.
    RunningGame().systems.renderSystem->SetVisibility(right, false);
    // The new quad is two triangles, hence six more indices. Its default shape reaches just 0.25
    // around the origin, away from the probed pixels.
    const MeshId added = graphics.CreateQuad(0);
    ASSERT_NE(added, InvalidMeshId);
    Frame();
    EXPECT_EQ(batch.indices.size(), indices.size() + 6);
    EXPECT_EQ(TargetPixel(SceneTarget, 260, 60), WhitePixel);
    EXPECT_EQ(TargetPixel(SceneTarget, 160, 60), GreenPixel);
    EXPECT_TRUE(runsAreCurrent());
}

} // namespace
