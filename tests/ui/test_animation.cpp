// Sprite-sheet animation: frame steps with the remainder carried over, play-once and looping in
// unsigned arithmetic, the sheet cell in the quad's texture coordinates and on screen, play and pause.
#include <filesystem>
#include <fstream>

#include "assets/AssetManager.h"
#include "render/RenderRecords.h"
#include "tools/imagegen/StbImageWrite.h"
#include "tests/ui/UIWorld.h"
#include "tests/support/RunningGame.h"

namespace fs = std::filesystem;

namespace {

// The UUID that ties the picture to the sprites: SetUpTestSuite writes it into sheet.png.meta, and
// AnimatedSprite passes it to Sprite as the image. The tests then run scene start and frames, and
// compare the frame counter, the quad's texture coordinates and the drawn pixel with the cell that
// CellColour predicts.
const std::string SheetImage = "test-sheet-4x2";

// Colour of cell (column, row) of the 4 x 2 test sheet, row 0 at the top of the picture.
Rgba CellColour(int column, int row) {
    // Each of the eight cells gets its own colour, so a wrong column or row cannot pass by
    // accident. The largest values still fit a byte: cell (3, 1) is {240, 200, 75, 255}.
    return {column * 80, row * 200, 255 - column * 60, 255};
}

class Animations : public UIWorld {
protected:
    // Runs once, before the first test of the suite. The picture and its .meta file must both be
    // on disk before ScanAssets, or the sprites' UUID leads to no image.
    static void SetUpTestSuite() {
        // 8 x 4 pixels: each cell 2 x 2 pixels of one colour.
        unsigned char pixels[4 * 8 * 4];
        // Integer division maps two pixels to one cell in each direction: pixel (5, 3) lies in
        // cell (2, 1) and becomes {160, 200, 135, 255}. PNG rows run from the top, so y = 0
        // belongs to row 0.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 4; ++c) pixels[(y * 8 + x) * 4 + c] = static_cast<unsigned char>(CellColour(x / 2, y / 2)[c]);
        fs::create_directories("../Assets/Images");
        ASSERT_TRUE(stbi_write_png("../Assets/Images/sheet.png", 8, 4, 4, pixels, 8 * 4));
        // The temporary stream closes at the end of this statement, so the UUID is on disk when
        // the scan reads it.
        std::ofstream("../Assets/Images/sheet.png.meta") << "UUID: " << SheetImage << "\n";
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");
    }

    // A 20 x 20 sprite of the sheet at (100, 60), seen through a pixel camera.
    Entity AnimatedSprite(std::uint32_t start, std::uint32_t end, double timePerFrame, bool playOnce, bool looping,
                          std::int32_t kind = 3) {
        const Entity e = Sprite({100, 60, 0}, 20, 0, SheetImage, kind);
        coordinator.GetComponent<Renderer>(e).isAnimated = true;
        Animation a;
        // Frames count along a row first: frame n is cell (n % 4, n / 4), so frame 5 is column 1
        // of row 1. spritesPerRow is therefore the number of columns.
        a.spritesPerRow = 4;
        a.spritesPerCol = 2;
        a.numFrames = 8;
        a.startFrame = start;
        a.endFrame = end;
        a.currentFrame = start;
        a.timePerFrame = timePerFrame;
        // One cell as a fraction of the sheet, 1/4 by 1/2. These must agree with the column and
        // row counts above.
        a.frameWidth = 0.25f;
        a.frameHeight = 0.5f;
        a.playOnce = playOnce;
        a.isLooping = looping;
        coordinator.AddComponent(e, a);
        return e;
    }
    Animation& AnimationOf(Entity e) { return coordinator.GetComponent<Animation>(e); }
    Mesh& QuadOf(Entity e) { return MeshOf(coordinator.GetComponent<Renderer>(e).meshId); }
};

TEST_F(Animations, AFrameTimeCoveringSeveralFramesAdvancesThemAllAndKeepsTheRest) {
    PixelCamera();
    const Entity e = AnimatedSprite(0, 7, 0.1, false, true);
    StartUIScene();
    // 0.35 s holds three whole steps of 0.1 s and leaves 0.05. The next 0.04 makes 0.09, still
    // short of a step. The elapsed time is compared with a tolerance because 0.1 has no exact
    // binary form.
    UIFrame(0.35);
    EXPECT_EQ(AnimationOf(e).currentFrame, 3u);
    EXPECT_NEAR(AnimationOf(e).elapsed, 0.05, 1e-9);
    UIFrame(0.04);
    EXPECT_EQ(AnimationOf(e).currentFrame, 3u);
    UIFrame(0.02); // 0.11 accumulated
    EXPECT_EQ(AnimationOf(e).currentFrame, 4u);
    EXPECT_NEAR(AnimationOf(e).elapsed, 0.01, 1e-9);
}

TEST(AnimationSteps, LoopingAndPlayOnceRules) {
    // start and end are both part of the range, so 2 to 5 is four frames. The last two fields are
    // the expected frame and the expected playOnce flag after the call.
    struct Case {
        std::uint32_t start, end, current, steps;
        bool playOnce, looping;
        std::uint32_t frame;
        bool playOnceAfter;
    };
    // In the third case 0 - 2 + 1 wraps to 4294967295, which mod 4 is 3, giving frame 2 + 3 = 5.
    // In the fifth, 6 + 5 would pass the end, so the frame is held at 7 and playOnce is cleared.
    const Case cases[] = {
        {2, 5, 5, 1, false, true, 2, false},   // looping range 2 ... 5 wraps to its start
        {2, 5, 3, 6, false, true, 5, false},   // (3 - 2 + 6) mod 4 = 3
        {2, 5, 0, 1, false, true, 5, false},   // below the range: the unsigned difference wraps
        {0, 7, 4, 2, true, false, 6, true},    // play once, not yet at the end
        {0, 7, 6, 5, true, true, 7, false},    // play once stops at its end, then loops from there
        {0, 7, 3, 9, false, false, 3, false},  // neither: the frame stays
    };
    for (const Case& c : cases) {
        Animation a;
        a.startFrame = c.start;
        a.endFrame = c.end;
        a.currentFrame = c.current;
        a.playOnce = c.playOnce;
        a.isLooping = c.looping;
        AdvanceFrame(a, c.steps);
        EXPECT_EQ(a.currentFrame, c.frame) << c.start << ".." << c.end << " from " << c.current << " by " << c.steps;
        EXPECT_EQ(a.playOnce, c.playOnceAfter);
    }
}

TEST_F(Animations, TheCurrentCellIsInTheTextureCoordinatesAndOnScreen) {
    PixelCamera();
    const Entity e = AnimatedSprite(5, 5, 0.1, false, false);
    // With the animation switched off, no frame step can set the cell, so what is seen comes from
    // scene start alone.
    coordinator.GetComponent<Renderer>(e).isAnimated = false;
    StartUIScene(); // the start frame is set at scene start
    UIFrame();
    const Mesh& quad = QuadOf(e);
    // Frame 5 is column 1, row 1. Its u runs from 0.25 to 0.5, and v grows upwards, so the lower
    // row covers 0 to 0.5. The corners go top left, top right, bottom right, bottom left.
    const vec2 expected[4] = {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}, {0.25f, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quad.vertices[i].uv, expected[i]) << i;
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), CellColour(1, 1));

    for (std::uint32_t frame : {0u, 2u, 7u}) {
        AnimationOf(e).currentFrame = frame;
        // Changing currentFrame by hand needs this call to bring the new cell into the quad's
        // vertices. Frames 0, 2 and 7 are cells (0, 0), (2, 0) and (3, 1).
        animations.SetFrameUV(coordinator.GetComponent<Renderer>(e), AnimationOf(e));
        UIFrame();
        EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), CellColour(frame % 4, frame / 4)) << frame;
    }
}

TEST_F(Animations, PlayOnceStopsAtItsEndAndStaysThere) {
    PixelCamera();
    const Entity e = AnimatedSprite(0, 3, 0.1, true, false);
    StartUIScene();
    UIFrame(0.25);
    EXPECT_EQ(AnimationOf(e).currentFrame, 2u);
    // With the 0.05 s left over, three more steps are due, which would lead to frame 5. The end at
    // 3 holds the frame and clears playOnce. As looping is off too, the following second changes
    // nothing.
    UIFrame(0.3);
    EXPECT_EQ(AnimationOf(e).currentFrame, 3u);
    EXPECT_FALSE(AnimationOf(e).playOnce);
    UIFrame(1.0);
    EXPECT_EQ(AnimationOf(e).currentFrame, 3u);
    UIFrame();
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), CellColour(3, 0));
}

TEST_F(Animations, PauseKeepsTheFramePlayContinuesAndRestartGoesBackToTheStart) {
    PixelCamera();
    const Entity e = AnimatedSprite(1, 6, 0.1, false, true);
    StartUIScene();
    UIFrame(0.25);
    EXPECT_EQ(AnimationOf(e).currentFrame, 3u);
    // The second argument decides about the frame: false leaves it where it is, true (further
    // down) returns it to the start frame.
    animations.PauseAnimation(e, false);
    EXPECT_FALSE(coordinator.GetComponent<Renderer>(e).isAnimated);
    UIFrame(1.0);
    EXPECT_EQ(AnimationOf(e).currentFrame, 3u);
    // With every flag false, looping stays on: an animation that neither loops nor plays once
    // would keep frame 3 instead of reaching 4.
    animations.PlayAnimation(e, false, false, false, false);
    UIFrame(0.1); // 0.05 kept from before the pause
    EXPECT_EQ(AnimationOf(e).currentFrame, 4u);

    animations.PlayAnimation(e, true, true, true, false); // restart, now play once
    EXPECT_EQ(AnimationOf(e).currentFrame, 1u);
    EXPECT_EQ(AnimationOf(e).elapsed, 0.0);
    EXPECT_TRUE(AnimationOf(e).playOnce);
    EXPECT_FALSE(AnimationOf(e).isLooping);
    UIFrame();
    EXPECT_EQ(TargetPixel(SceneTarget, 100, 60), CellColour(1, 0));

    UIFrame(0.2);
    animations.PauseAnimation(e, true);
    EXPECT_EQ(AnimationOf(e).currentFrame, 1u);
    // Frame 1 is cell (1, 0) in the upper half of the sheet, so its top left corner is at u =
    // 0.25, v = 1. Pausing with a reset must update the quad as well as the counter.
    EXPECT_EQ(QuadOf(e).vertices[0].uv, vec2(0.25f, 1.0f));

    // This entity has neither a Renderer nor an Animation; both calls must report it by number and
    // return.
    const Entity bare = coordinator.CreateEntity();
    const std::string out = StderrOf([&] {
        animations.PlayAnimation(bare, true, false, false, false);
        animations.PauseAnimation(bare, false);
    });
    EXPECT_NE(out.find("[AnimationSystem] error: PlayAnimation: entity " + std::to_string(bare)), std::string::npos) << out;
    EXPECT_NE(out.find("PauseAnimation: entity " + std::to_string(bare)), std::string::npos) << out;
}

TEST_F(Animations, AnInactiveEntityDoesNotAdvance) {
    PixelCamera();
    const Entity e = AnimatedSprite(0, 7, 0.1, false, true);
    coordinator.SetActive(e, false);
    StartUIScene();
    UIFrame(0.5);
    EXPECT_EQ(AnimationOf(e).currentFrame, 0u);
    // The time must not pile up either, or the sprite would jump several frames once it is
    // activated.
    EXPECT_EQ(AnimationOf(e).elapsed, 0.0);
}

TEST_F(Animations, ShapesWithFewerThanFourCornersKeepTheirTextureCoordinates) {
    PixelCamera();
    const Entity triangle = AnimatedSprite(0, 7, 0.1, false, true, 1);
    const Entity line = AnimatedSprite(0, 7, 0.1, false, true, 2);
    const Entity quad = AnimatedSprite(0, 7, 0.1, false, true, 3);
    StartUIScene();
    UIFrame(0.15);
    for (Entity e : {triangle, line}) {
        // The frame counter still runs for these shapes; only the writing of the cell is skipped,
        // since a cell needs four corners.
        EXPECT_EQ(AnimationOf(e).currentFrame, 1u);
        for (const Vertex& v : QuadOf(e).vertices) EXPECT_EQ(v.uv, vec2(0, 0));
    }
    EXPECT_EQ(QuadOf(quad).vertices[0].uv, vec2(0.25f, 1.0f));
}

TEST_F(Animations, ZeroFrameTimeOrColumnsNeverDivide) {
    PixelCamera();
    const Entity still = AnimatedSprite(0, 7, 0.0, false, true);
    const Entity noColumns = AnimatedSprite(0, 7, 0.1, false, true);
    AnimationOf(noColumns).spritesPerRow = 0;
    StartUIScene();
    UIFrame(0.5);
    EXPECT_EQ(AnimationOf(still).currentFrame, 0u);
    // Without columns there is no cell to compute, yet time still counts: 0.5 s at 0.1 s a frame
    // gives frame 5.
    EXPECT_EQ(AnimationOf(noColumns).currentFrame, 5u);
}

} // namespace
