// Loading clips: frame count, layers holding every frame upright, slot choice, storage creation and
// growth with earlier layers kept, and damaged files failing without a trace in the slots.
#include <gmock/gmock.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets/AssetManager.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "tests/video/VideoTestWorld.h"
#include "video/VideoClip.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
using namespace vesk::test;
using testing::HasSubstr;

namespace {

// The fixture resets entities but not texture arrays, so each test here empties the slots itself
// before it loads anything.
class VideoClips : public VideoWorld {};

// Every layer of the clip equals the frame our decoder gives, converted and stored bottom row first.
void ExpectFramesInLayers(const VideoClip& clip, const TestClip& source) {
    // Looks the slot up through the clip at call time, so it can also check a clip whose slot has
    // grown since it was loaded.
    const TextureArraySlot& slot = RunningGame().graphics.textureArrays[clip.arrayIndex];
    const auto expected = ExpectedLayers(source, static_cast<std::size_t>(clip.FrameCount()));
    // Must hold before the loop, which indexes `expected` by frame number.
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), clip.FrameCount());
    // Layers count from the clip's first one: for a clip that starts at layer 9, frame 14 is read
    // from layer 23.
    for (std::int64_t i = 0; i < clip.FrameCount(); ++i)
        EXPECT_EQ(ReadLayerRGB(slot.id, static_cast<int>(clip.firstLayer + i), source.width, source.height), expected[i])
            << "frame " << i;
}

TEST_F(VideoClips, EveryFrameButTheLastFillsANewSlotOfItsOwn) {
    for (const TestClip* source : {&ShortClip(), &HalvesClip(), &LongClip()}) {
        SCOPED_TRACE(source->path);
        // Two of the clips are 64 x 48 and would otherwise share a slot; a reset each round lets
        // every clip start at slot 0, layer 0.
        ResetTextureArrays(RunningGame().graphics.textureArrays);
        VideoClip clip(&RunningGame().graphics.textureArrays);
        ASSERT_TRUE(clip.LoadFromFile(source->path));
        EXPECT_EQ(clip.arrayIndex, 0);
        EXPECT_EQ(clip.firstLayer, 0);
        // Ten pictures give nine frames in layers 0 to 8, so the last layer is the picture count
        // minus 2.
        EXPECT_EQ(clip.lastLayer, source->encodedFrames - 2);
        const TextureArraySlot& slot = RunningGame().graphics.textureArrays[0];
        EXPECT_EQ(slot.width, source->width);
        EXPECT_EQ(slot.height, source->height);
        EXPECT_EQ(slot.layerCount, source->encodedFrames - 1);
        // A slot created for a clip gets its frames plus a fixed headroom, so a small later clip
        // of the same size can fit without growth.
        EXPECT_EQ(slot.capacity, source->encodedFrames - 1 + VideoSlotHeadroom);
        GLint filter = 0, wrap = 0;
        // A slot made by a clip samples linearly and without mipmaps, unlike one made by an image.
        glGetTextureParameteriv(slot.id, GL_TEXTURE_MIN_FILTER, &filter);
        glGetTextureParameteriv(slot.id, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(filter, GL_LINEAR);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        ExpectFramesInLayers(clip, *source);
    }
    ResetTextureArrays(RunningGame().graphics.textureArrays);
}

// The picture's top half is red: stored bottom row first as images are, the last row is red.
TEST_F(VideoClips, FramesAreStoredUprightLikeImages) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    VideoClip clip(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(clip.LoadFromFile(HalvesClip().path));
    const auto rgb = ReadLayerRGB(RunningGame().graphics.textureArrays[0].id, 0, 50, 38);
    // Row 37 starts at byte 5550. Texel 25 of it, in the middle of the row, has its red at 5625
    // and its blue at 5627. The checks use wide margins because MPEG-1 is lossy and the colours
    // pass through a conversion.
    const std::size_t lastRow = static_cast<std::size_t>(37 * 50 * 3);
    EXPECT_GT(rgb[lastRow + 3 * 25], 200);     // red at the top
    EXPECT_LT(rgb[lastRow + 3 * 25 + 2], 60);
    EXPECT_LT(rgb[3 * 25], 60);                // blue at the bottom
    EXPECT_GT(rgb[3 * 25 + 2], 200);
    ResetTextureArrays(RunningGame().graphics.textureArrays);
}

TEST_F(VideoClips, AClipOfAnImagesSizeSharesItsSlotAndGrowingKeepsTheImage) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    // The image has to load first, so that it creates the slot and holds layer 0.
    const auto image = AssetManager::GetTexture(RunningGame().assets, GreenImage);
    ASSERT_TRUE(image);
    // A reference to the slot, not a copy: the checks after the clip's load read the grown slot
    // through it.
    const TextureArraySlot& slot = RunningGame().graphics.textureArrays[image->arrayIndex];
    ASSERT_EQ(slot.capacity, InitialArrayCapacity);

    VideoClip clip(&RunningGame().graphics.textureArrays); // 9 frames after the image's layer: more than the 8 layers there are
    ASSERT_TRUE(clip.LoadFromFile(ShortClip().path));
    EXPECT_EQ(clip.arrayIndex, image->arrayIndex);
    // The image keeps layer 0 and the nine frames take 1 to 9, which makes ten layers.
    EXPECT_EQ(clip.firstLayer, 1);
    EXPECT_EQ(clip.lastLayer, 9);
    EXPECT_EQ(slot.layerCount, 10);
    // Only a lower bound, so the growth step can change without touching this test.
    EXPECT_GE(slot.capacity, 10);
    const auto green = ReadLayerRGB(slot.id, 0, 64, 48);
    // Growing must carry the old texels over; a layer that was not copied would lose its green.
    // ASSERT stops at the first bad texel instead of reporting thousands.
    for (std::size_t i = 0; i < green.size(); i += 3) ASSERT_EQ(green[i + 1], 255) << "texel " << i / 3;
    ExpectFramesInLayers(clip, ShortClip());
    // The image slot keeps the sampling images are drawn with.
    GLint filter = 0;
    glGetTextureParameteriv(slot.id, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST_MIPMAP_NEAREST);

    // The cache is emptied before the slots, so no cached image or clip still names a layer that
    // is gone.
    AssetManager::ClearAssetCaches(RunningGame().assets);
    ResetTextureArrays(RunningGame().graphics.textureArrays);
}

TEST_F(VideoClips, ASecondClipOfTheSizeTakesTheNextLayersAndGrowingKeepsTheFirst) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    VideoClip first(&RunningGame().graphics.textureArrays), second(&RunningGame().graphics.textureArrays);
    // The first clip fills layers 0 to 8. The second needs 15 more, 9 to 23, and the total of 24
    // exceeds the room for 19.
    ASSERT_TRUE(first.LoadFromFile(ShortClip().path));  // 9 frames, room for 19
    ASSERT_TRUE(second.LoadFromFile(LongClip().path));  // 15 more: the slot grows
    EXPECT_EQ(second.arrayIndex, first.arrayIndex);
    EXPECT_EQ(second.firstLayer, 9);
    EXPECT_EQ(second.lastLayer, 23);
    const TextureArraySlot& slot = RunningGame().graphics.textureArrays[first.arrayIndex];
    EXPECT_EQ(slot.layerCount, 24);
    EXPECT_GE(slot.capacity, 24);
    GLint filter = 0;
    glGetTextureParameteriv(slot.id, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR); // a slot of video frames stays smooth when it grows
    // Checked only after both loads, so that the first clip's frames are compared as they stand
    // after the growth.
    ExpectFramesInLayers(first, ShortClip());
    ExpectFramesInLayers(second, LongClip());
    ResetTextureArrays(RunningGame().graphics.textureArrays);
}

TEST_F(VideoClips, NoSlotLeftFailsTheLoad) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    // A size of 7 x 7 matches no test clip, so each slot looks taken by something else. Setting
    // the id to 0 means no real texture is needed for that.
    for (TextureArraySlot& slot : RunningGame().graphics.textureArrays) slot.width = slot.height = 7; // every slot has another size
    for (TextureArraySlot& slot : RunningGame().graphics.textureArrays) slot.id = 0;
    testing::internal::CaptureStderr();
    VideoClip clip(&RunningGame().graphics.textureArrays);
    EXPECT_FALSE(clip.LoadFromFile(ShortClip().path));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("[VideoClip] error: Failed to load video: " + ShortClip().path));
    // A failed load leaves the clip without a slot, and the loop below checks that no layer was
    // counted either.
    EXPECT_EQ(clip.arrayIndex, -1);
    for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) EXPECT_EQ(slot.layerCount, 0);
    ResetTextureArrays(RunningGame().graphics.textureArrays);
}

TEST_F(VideoClips, DamagedOrMissingFilesFailWithTheirPathAndLeaveTheSlotsAlone) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    std::vector<DamagedClip> cases = DamagedClips();
    cases.push_back({"missing", "video-test-missing", "../Assets/Videos/missing.mpg"});
    // The scan cannot know a file that does not exist, so its path is registered by hand, and
    // erased at the end to keep it from later tests.
    RunningGame().assets.paths["video-test-missing"] = "../Assets/Videos/missing.mpg";
    for (const DamagedClip& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // Loading through the asset manager brings out both messages, the clip's own and the
        // manager's. The checks below also want the failure left out of the cache.
        EXPECT_FALSE(GetVideoClip(RunningGame().assets, c.uuid));
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_THAT(out, HasSubstr("[VideoClip] error: Failed to load video: " + c.path));
        EXPECT_THAT(out, HasSubstr("[AssetManager] Failed to load: " + c.path + "\n"));
        EXPECT_FALSE(RunningGame().assets.videoClips.contains(c.uuid));
        for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) EXPECT_TRUE(slot.IsFree());
    }
    RunningGame().assets.paths.erase("video-test-missing");
    AssetManager::ClearAssetCaches(RunningGame().assets);
}

// Bits written most significant first.
class Bits {
public:
    // Writes the lowest `count` bits of `value`, highest first, and appends a zero byte whenever
    // the previous one is full. Put(0x2, 4) on an empty object leaves the single byte 0x20.
    void Put(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0) bytes.push_back('\0');
            if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (used % 8)));
            ++used;
        }
    }
    // Does not align by itself: call it only on a byte boundary, where code 0xBA becomes the bytes
    // 00 00 01 BA.
    void StartCode(int code) { Put(0x000001, 24), Put(static_cast<unsigned>(code), 8); }
    std::string bytes;

private:
    // Counts only the bits written by Put. Payload appended straight to `bytes` is not included,
    // which does no harm while whole bytes are appended at a byte boundary, as only the remainder
    // by 8 is used.
    int used = 0;
};

// A video packet with a presentation time stamp.
void PutPacket(Bits& out, std::uint64_t pts, const std::string& payload) {
    out.StartCode(0xE0);
    // The length covers what follows it: 5 bytes of time stamp (4+3+1+15+1+15+1 = 40 bits) and the
    // payload.
    out.Put(payload.size() + 5, 16);
    // The 33-bit time stamp is split into 3, 15 and 15 bits, each followed by a marker bit. One
    // second, 90000 ticks, is split into 0, 2 and 24464.
    out.Put(0x2, 4), out.Put(pts >> 30, 3), out.Put(1, 1);
    out.Put((pts >> 15) & 0x7FFF, 15), out.Put(1, 1);
    out.Put(pts & 0x7FFF, 15), out.Put(1, 1);
    out.bytes += payload;
}

// A forged system stream of a few dozen bytes: a pack, a system header with one video stream, and
// two video packets, at time 0 and at `endSeconds`. The first holds a sequence header of that size
// (30 frames/s) and the start of a picture, the second another picture start.
std::string ForgedClip(int width, int height, double endSeconds) {
    Bits out;
    out.StartCode(0xBA);
    out.Put(0x2, 4), out.Put(0, 3), out.Put(1, 1), out.Put(0, 15), out.Put(1, 1), out.Put(0, 15), out.Put(1, 1);
    out.Put(1, 1), out.Put(2000, 22), out.Put(1, 1);
    out.StartCode(0xBB);
    // Nine bytes follow: 3 for the rate, 1 for the audio fields, 1 for the locks and the video
    // count, 1 reserved and 3 for the stream entry. Change this number with the fields.
    out.Put(9, 16);
    out.Put(1, 1), out.Put(2000, 22), out.Put(1, 1);
    out.Put(0, 6), out.Put(0, 1), out.Put(0, 1); // no audio, variable rate, not constrained
    out.Put(1, 1), out.Put(1, 1), out.Put(1, 1), out.Put(1, 5); // locks, marker, one video stream
    out.Put(0xFF, 8);
    out.Put(0xE0, 8), out.Put(0x3, 2), out.Put(1, 1), out.Put(46, 13);

    Bits picture;
    picture.StartCode(0x00);
    // The four fields make 32 bits, so the next start code falls on a byte boundary.
    picture.Put(0, 10), picture.Put(1, 3), picture.Put(0xFFFF, 16), picture.Put(0, 3); // an I picture
    picture.StartCode(0x01);
    // The slice ends after one byte and carries no picture data, which keeps the file tiny
    // whatever size its header announces.
    picture.Put(8, 5), picture.Put(0, 3);
    Bits sequence;
    sequence.StartCode(0xB3);
    // Each size has 12 bits, so 4095 is the largest that fits.
    sequence.Put(static_cast<unsigned>(width), 12), sequence.Put(static_cast<unsigned>(height), 12);
    sequence.Put(1, 4), sequence.Put(5, 4), sequence.Put(0x3FFFF, 18), sequence.Put(1, 1), sequence.Put(20, 10);
    // Says that no quantiser matrices follow and fills the header to exactly 8 bytes, so the
    // picture's start code can be appended directly.
    sequence.Put(0, 3);
    PutPacket(out, 0, sequence.bytes + picture.bytes);
    // Time stamps tick at 90 kHz. This second one alone sets the announced length: 3600 seconds
    // become 324000000 ticks, which stand for 108000 frames at 30 per second.
    PutPacket(out, static_cast<std::uint64_t>(endSeconds * 90000), picture.bytes);
    return out.bytes;
}

// Reads the peak resident memory that Linux reports for this process. The offset of 6 skips
// "VmHWM:", and atol passes the blanks and stops before the unit. Returns -1 if there is no such
// line.
long PeakMemoryKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct HostileClip {
    const char* name;
    std::string bytes;
    int maxSize; // the GL texture size limit to pretend, 0 for the real one
    std::string reason;
};

// Sizes and lengths its few bytes cannot hold are refused before a picture is decoded: no frame
// planes, no layers, the file named.
TEST_F(VideoClips, HostileHeadersAreRefusedBeforeAnyPictureIsDecoded) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    // Taken from the running driver because the expected message quotes it.
    const int maxLayers = RunningGame().graphics.textureArrays.limits.maxLayers;
    // Each case aims at a different refusal. A minute is 1800 frames, below the 2048 layers GL 4.5
    // guarantees, so the layer limit cannot be what refuses it. The last case announces only 3
    // frames and breaks just the pretended size limit, by its width.
    const std::vector<HostileClip> cases = {
        {"largest_picture", ForgedClip(4095, 4095, 1.0), 0, "bytes cannot hold one 4095x4095 picture"},
        {"an_hour", ForgedClip(64, 48, 3600.0), 0,
         "108000 frames exceed the GL limit of " + std::to_string(maxLayers) + " layers per texture array"},
        {"a_minute", ForgedClip(64, 48, 60.0), 0, "bytes cannot hold the 1800 frames its time stamps announce"},
        {"beyond_the_gl", ForgedClip(2048, 16, 0.1), 1024, "its 2048x16 frames exceed the GL texture size limit of 1024"},
    };
    const int realMaxSize = RunningGame().graphics.textureArrays.limits.maxSize;
    // Writing 5 here makes Linux reset the peak to the present usage; otherwise a higher peak from
    // earlier tests could hide what these loads take.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long peakBefore = PeakMemoryKB();
    for (const HostileClip& c : cases) {
        SCOPED_TRACE(c.name);
        // The process id keeps test programs running at the same time from overwriting each
        // other's files.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("vesk-hostile-" + std::to_string(getpid()) + "-" + c.name + ".mpg"))
                                     .string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        if (c.maxSize > 0) RunningGame().graphics.textureArrays.limits.maxSize = c.maxSize;
        VideoClip clip(&RunningGame().graphics.textureArrays);
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(clip.LoadFromFile(path));
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string out = testing::internal::GetCapturedStderr();
        // Restored in each round, before the next case, which may need the real limit.
        RunningGame().graphics.textureArrays.limits.maxSize = realMaxSize;
        std::filesystem::remove(path);
        EXPECT_THAT(out, HasSubstr("[VideoClip] error: Failed to load video: " + path + " ("));
        EXPECT_THAT(out, HasSubstr(c.reason));
        // Decoding would take time as well as memory, so a quick return is further evidence that
        // no picture was decoded.
        EXPECT_LT(took, std::chrono::seconds(2)) << "refused at once";
        for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) EXPECT_TRUE(slot.IsFree());
    }
    // Three planes of 4096 x 4096 would take 75 MB.
    EXPECT_LT(PeakMemoryKB() - peakBefore, 20 * 1024) << "kB of peak memory taken by refused clips";
}

TEST_F(VideoClips, AClipIsDecodedOncePerSceneAndCachedUntilTheCachesEmpty) {
    ResetTextureArrays(RunningGame().graphics.textureArrays);
    const auto first = GetVideoClip(RunningGame().assets, ShortClip().uuid);
    ASSERT_TRUE(first);
    // Compares the handles themselves: the second request must return the same clip, not an equal
    // one.
    EXPECT_EQ(GetVideoClip(RunningGame().assets, ShortClip().uuid), first);
    EXPECT_FALSE(LoadVideoClip(RunningGame().assets, ShortClip().uuid)); // cached already
    // Still nine layers; a second decode would have added nine more and made 18.
    EXPECT_EQ(RunningGame().graphics.textureArrays[first->arrayIndex].layerCount, 9);
    AssetManager::ClearAssetCaches(RunningGame().assets);
    EXPECT_FALSE(RunningGame().assets.videoClips.contains(ShortClip().uuid));
    ResetTextureArrays(RunningGame().graphics.textureArrays);
}

} // namespace
