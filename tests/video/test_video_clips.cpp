// Loading clips: frame count, layers holding every frame upright, slot choice, storage creation and
// growth with earlier layers kept, and damaged files failing without a trace in the slots.
#include <gmock/gmock.h>

#include "assets/AssetManager.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "tests/video/VideoTestWorld.h"
#include "video/VideoClip.h"

using namespace vesk;
using namespace vesk::test;
using testing::HasSubstr;

namespace {

class VideoClips : public VideoWorld {};

// Every layer of the clip equals the frame our decoder gives, converted and stored bottom row first.
void ExpectFramesInLayers(const VideoClip& clip, const TestClip& source) {
    const TextureArraySlot& slot = textureArrays()[clip.arrayIndex];
    // The frame count is also the decoding limit, so the size check below fails if the decoder
    // gives fewer frames than the clip claims. It is fatal because the loop indexes the expected
    // frames by the clip's count.
    const auto expected = ExpectedLayers(source, static_cast<std::size_t>(clip.FrameCount()));
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), clip.FrameCount());
    for (std::int64_t i = 0; i < clip.FrameCount(); ++i)
        EXPECT_EQ(ReadLayerRGB(slot.id, static_cast<int>(clip.firstLayer + i), source.width, source.height), expected[i])
            << "frame " << i;
}

TEST_F(VideoClips, EveryFrameButTheLastFillsANewSlotOfItsOwn) {
    for (const TestClip* source : {&ShortClip(), &HalvesClip(), &LongClip()}) {
        SCOPED_TRACE(source->path);
        // Without a reset in each pass, the next clip would find the slots of the one before and
        // the checks for slot 0, layer 0 would not hold.
        ResetTextureArrays();
        VideoClip clip;
        ASSERT_TRUE(clip.LoadFromFile(source->path));
        EXPECT_EQ(clip.arrayIndex, 0);
        EXPECT_EQ(clip.firstLayer, 0);
        // The last picture is not stored and layers count from 0, hence minus 2: 10 pictures give
        // 9 frames in layers 0 to 8.
        EXPECT_EQ(clip.lastLayer, source->encodedFrames - 2);
        const TextureArraySlot& slot = textureArrays()[0];
        EXPECT_EQ(slot.width, source->width);
        EXPECT_EQ(slot.height, source->height);
        EXPECT_EQ(slot.layerCount, source->encodedFrames - 1);
        // A slot created by a clip gets room for exactly its frames plus the headroom, unlike one
        // created by an image, which starts at InitialArrayCapacity.
        EXPECT_EQ(slot.capacity, source->encodedFrames - 1 + VideoSlotHeadroom);
        GLint filter = 0, wrap = 0;
        glGetTextureParameteriv(slot.id, GL_TEXTURE_MIN_FILTER, &filter);
        glGetTextureParameteriv(slot.id, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(filter, GL_LINEAR);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        ExpectFramesInLayers(clip, *source);
    }
    ResetTextureArrays();
}

// The picture's top half is red: stored bottom row first as images are, the last row is red.
TEST_F(VideoClips, FramesAreStoredUprightLikeImages) {
    ResetTextureArrays();
    VideoClip clip;
    ASSERT_TRUE(clip.LoadFromFile(HalvesClip().path));
    const auto rgb = ReadLayerRGB(textureArrays()[0].id, 0, 50, 38);
    // Row 37 is the last of 38 and starts at byte 37 * 150 = 5550. Adding 3 * 25 picks the pixel
    // in the middle of the row, and 2 more its blue byte.
    const std::size_t lastRow = static_cast<std::size_t>(37 * 50 * 3);
    // The bounds of 200 and 60 leave room for the losses of MPEG-1 coding and colour conversion,
    // which keep pure red from coming back as exactly 255, 0, 0.
    EXPECT_GT(rgb[lastRow + 3 * 25], 200);     // red at the top
    EXPECT_LT(rgb[lastRow + 3 * 25 + 2], 60);
    EXPECT_LT(rgb[3 * 25], 60);                // blue at the bottom
    EXPECT_GT(rgb[3 * 25 + 2], 200);
    ResetTextureArrays();
}

TEST_F(VideoClips, AClipOfAnImagesSizeSharesItsSlotAndGrowingKeepsTheImage) {
    ResetTextureArrays();
    const auto image = AssetManager::GetTexture(GreenImage);
    ASSERT_TRUE(image);
    // Held by reference across the load, so the checks after it read the slot's id, layer count
    // and capacity as they are once it has grown.
    const TextureArraySlot& slot = textureArrays()[image->arrayIndex];
    ASSERT_EQ(slot.capacity, InitialArrayCapacity);

    VideoClip clip; // 9 frames after the image's layer: more than the 8 layers there are
    ASSERT_TRUE(clip.LoadFromFile(ShortClip().path));
    EXPECT_EQ(clip.arrayIndex, image->arrayIndex);
    // The image holds layer 0, so the 9 frames take layers 1 to 9 and the slot counts 10.
    EXPECT_EQ(clip.firstLayer, 1);
    EXPECT_EQ(clip.lastLayer, 9);
    EXPECT_EQ(slot.layerCount, 10);
    EXPECT_GE(slot.capacity, 10);
    const auto green = ReadLayerRGB(slot.id, 0, 64, 48);
    // Layer 0 must survive the growth: the green byte of all 64 * 48 texels is compared, and the
    // first wrong one ends the test.
    for (std::size_t i = 0; i < green.size(); i += 3) ASSERT_EQ(green[i + 1], 255) << "texel " << i / 3;
    ExpectFramesInLayers(clip, ShortClip());
    // The image slot keeps the sampling images are drawn with.
    GLint filter = 0;
    glGetTextureParameteriv(slot.id, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST_MIPMAP_NEAREST);

    // The cached image still names a layer of this slot, so the cache is emptied together with the
    // slots.
    AssetManager::ClearAssetCaches();
    ResetTextureArrays();
}

TEST_F(VideoClips, ASecondClipOfTheSizeTakesTheNextLayersAndGrowingKeepsTheFirst) {
    ResetTextureArrays();
    VideoClip first, second;
    ASSERT_TRUE(first.LoadFromFile(ShortClip().path));  // 9 frames, room for 19
    ASSERT_TRUE(second.LoadFromFile(LongClip().path));  // 15 more: the slot grows
    EXPECT_EQ(second.arrayIndex, first.arrayIndex);
    // The first clip fills layers 0 to 8. The second starts at 9 and ends at 9 + 15 - 1 = 23,
    // which makes 24 layers in all and exceeds the room for 19.
    EXPECT_EQ(second.firstLayer, 9);
    EXPECT_EQ(second.lastLayer, 23);
    const TextureArraySlot& slot = textureArrays()[first.arrayIndex];
    EXPECT_EQ(slot.layerCount, 24);
    EXPECT_GE(slot.capacity, 24);
    GLint filter = 0;
    glGetTextureParameteriv(slot.id, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR); // a slot of video frames stays smooth when it grows
    ExpectFramesInLayers(first, ShortClip());
    ExpectFramesInLayers(second, LongClip());
    ResetTextureArrays();
}

TEST_F(VideoClips, NoSlotLeftFailsTheLoad) {
    ResetTextureArrays();
    // A 64 x 48 clip can share only a slot of its own size or take a free one. With all of them
    // marked 7 x 7 it finds neither.
    for (TextureArraySlot& slot : textureArrays()) slot.width = slot.height = 7; // every slot has another size
    for (TextureArraySlot& slot : textureArrays()) slot.id = 0;
    testing::internal::CaptureStdout();
    VideoClip clip;
    EXPECT_FALSE(clip.LoadFromFile(ShortClip().path));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("[VideoClip] error: Failed to load video: " + ShortClip().path));
    // A failed load leaves the clip unbound, and no slot counts layers for it.
    EXPECT_EQ(clip.arrayIndex, -1);
    for (const TextureArraySlot& slot : textureArrays()) EXPECT_EQ(slot.layerCount, 0);
    ResetTextureArrays();
}

TEST_F(VideoClips, DamagedOrMissingFilesFailWithTheirPathAndLeaveTheSlotsAlone) {
    ResetTextureArrays();
    std::vector<DamagedClip> cases = DamagedClips();
    cases.push_back({"missing", "video-test-missing", "../Assets/Videos/missing.mpg"});
    // There is no such file for the scan to find, so the UUID is registered by hand. The lookup
    // then succeeds and it is the opening of the file that fails.
    AssetManager::assetPaths()["video-test-missing"] = "../Assets/Videos/missing.mpg";
    for (const DamagedClip& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(GetVideoClip(c.uuid));
        const std::string out = testing::internal::GetCapturedStdout();
        // Two messages are expected for one failure: the clip loader reports the path, and so does
        // the asset manager that asked for it.
        EXPECT_THAT(out, HasSubstr("[VideoClip] error: Failed to load video: " + c.path));
        EXPECT_THAT(out, HasSubstr("[AssetManager] Failed to load: " + c.path + "\n"));
        // A failed clip must not be cached, and the slots must still be free, so a bad file takes
        // no room from later loads.
        EXPECT_FALSE(GetAssetRegistry().videoClips.contains(c.uuid));
        for (const TextureArraySlot& slot : textureArrays()) EXPECT_TRUE(slot.IsFree());
    }
    AssetManager::assetPaths().erase("video-test-missing");
    // The path registry is shared by the whole program, so the entry made for this test is taken
    // out again.
    AssetManager::ClearAssetCaches();
}

TEST_F(VideoClips, AClipIsDecodedOncePerSceneAndCachedUntilTheCachesEmpty) {
    ResetTextureArrays();
    const auto first = GetVideoClip(ShortClip().uuid);
    ASSERT_TRUE(first);
    EXPECT_EQ(GetVideoClip(ShortClip().uuid), first);
    // Loading returns false for a clip that is already cached, while getting it returns the cached
    // one. The 9 layers checked next show that no call decoded the clip a second time; that would
    // have made 18.
    EXPECT_FALSE(LoadVideoClip(ShortClip().uuid)); // cached already
    EXPECT_EQ(textureArrays()[first->arrayIndex].layerCount, 9);
    AssetManager::ClearAssetCaches();
    EXPECT_FALSE(GetAssetRegistry().videoClips.contains(ShortClip().uuid));
    ResetTextureArrays();
}

} // namespace
