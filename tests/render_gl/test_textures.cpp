// Texture arrays and image textures on real GL: layer allocation, growth with copied layers,
// uploads of every channel count, 16-bit reduction, a full table, reset, and images refused before
// they are decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "render/GLLimits.h"
#include "tests/assets/HostileImages.h"
#include "tests/render_gl/GLTestEnvironment.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// Exercises the running game's one texture array table by loading generated images and reading
// texels back from the GL. A load finds or claims a slot for the image's size, takes a layer in it
// and uploads the pixels, and the tests check the slot, the layer and the logged text at each
// outcome. Since the table is shared, the fixture empties it around each test, which is why exact
// slot and layer numbers can be expected. Helpers further down build damaged PNG files and measure
// peak memory for the refusal tests.
std::string ImagePath(const std::string& name) { return (GameFolder() / "Assets" / name).string(); }

// Resets on both sides: SetUp clears what other suites left in the shared table, and TearDown
// leaves nothing for those that follow. The textures local to a test are destroyed before TearDown
// runs.
class TextureArraysTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTextureArrays(RunningGame().graphics.textureArrays); }
    void TearDown() override { ResetTextureArrays(RunningGame().graphics.textureArrays); }
};

// A slot starts with room for 8 layers, so the ninth image forces it to grow to 16. Each layer has
// its own colour, which makes a layer lost or swapped in the copy show up.
TEST_F(TextureArraysTest, NinthImageOfOneSizeGrowsTheSlotAndKeepsEarlierLayers) {
    std::vector<Texture> textures(9, Texture(&RunningGame().graphics.textureArrays));
    LogCapture log(LogLevel::Debug);
    for (int i = 0; i < 9; ++i) {
        // Stays within a byte for all nine images: i = 0 gives (10, 200) and i = 8 gives (170, 80)
        // in red and green.
        const RGBA8 colour{static_cast<std::uint8_t>(20 * i + 10), static_cast<std::uint8_t>(200 - 15 * i), 77, 255};
        const std::string path = ImagePath("grow" + std::to_string(i) + ".png");
        WriteSolidPng(path, 64, 64, colour);
        ASSERT_TRUE(textures[i].LoadFromFile(path));
    }
    // The message appears once, for the first storage; growing the slot must not announce it
    // again.
    EXPECT_EQ(log.Text(), "Initializing texture array: 0\n");

    const TextureArraySlot& slot = RunningGame().graphics.textureArrays[0];
    EXPECT_EQ(slot.capacity, 16);
    EXPECT_EQ(slot.layerCount, 9);
    EXPECT_EQ(slot.width, 64);
    EXPECT_EQ(slot.height, 64);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(textures[i].arrayIndex, 0);
        EXPECT_EQ(textures[i].layer, i);
        const RGBA8 expected{static_cast<std::uint8_t>(20 * i + 10), static_cast<std::uint8_t>(200 - 15 * i), 77, 255};
        // Layers 0 to 7 were copied during the growth and layer 8 was uploaded after it. Opposite
        // corners are read so that a copy of only part of a layer is caught.
        EXPECT_EQ(ReadArrayTexel(slot.id, i, 0, 0), expected) << "layer " << i;
        EXPECT_EQ(ReadArrayTexel(slot.id, i, 63, 63), expected) << "layer " << i;
    }
}

// Top row red, bottom row blue in the file; after loading, texel row 0 is the picture's bottom row.
struct UploadCase {
    const char* name;
    int channels;
    int width;
    std::vector<std::uint8_t> top, bottom; // one pixel each, repeated across the row
    RGBA8 expectedTop, expectedBottom;
};

// Writes three-row images whose first row alone has the top colour, then reads both ends of the
// result. Three of the widths give rows whose byte length is no multiple of 4, such as 5 pixels of
// 3 channels = 15 bytes; an upload assuming GL's default row alignment of 4 would shift colours or
// read beyond the rows.
TEST_F(TextureArraysTest, UploadsEveryChannelCountFlippedAndWithinTheDecodedRows) {
    const std::vector<UploadCase> cases = {
        {"rgb_odd_row", 3, 5, {250, 10, 20}, {5, 15, 240}, {250, 10, 20, 255}, {5, 15, 240, 255}},
        {"rgba", 4, 4, {250, 10, 20, 128}, {5, 15, 240, 64}, {250, 10, 20, 128}, {5, 15, 240, 64}},
        {"grey", 1, 3, {200}, {40}, {200, 200, 200, 255}, {40, 40, 40, 255}},
        {"grey_alpha", 2, 7, {90, 30}, {180, 220}, {90, 90, 90, 30}, {180, 180, 180, 220}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = 3;
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Only y = 0 gets the top colour. After the flip it sits in texel row 2, and rows
                // 0 and 1 hold the bottom colour.
                const auto& px = y == 0 ? c.top : c.bottom;
                pixels.insert(pixels.end(), px.begin(), px.end());
            }
        const std::string path = ImagePath(std::string(c.name) + ".png");
        WritePng8(path, c.width, height, c.channels, pixels);

        Texture texture(&RunningGame().graphics.textureArrays);
        ASSERT_TRUE(texture.LoadFromFile(path));
        // The texture remembers the channel count of the file, although the texels read back
        // always have four components.
        EXPECT_EQ(texture.channels, c.channels);
        EXPECT_EQ(texture.filePath, path);
        const GLuint array = RunningGame().graphics.textureArrays[texture.arrayIndex].id;
        const int layer = static_cast<int>(texture.layer);
        EXPECT_EQ(ReadArrayTexel(array, layer, 0, 0), c.expectedBottom);
        // Last column of the middle row: with the image upside down or the row length wrong, this
        // texel and the one above it would not show the expected pair of colours.
        EXPECT_EQ(ReadArrayTexel(array, layer, c.width - 1, height - 2), c.expectedBottom);
        EXPECT_EQ(ReadArrayTexel(array, layer, c.width - 1, height - 1), c.expectedTop);
        EXPECT_EQ(ReadArrayTexel(array, layer, 0, height - 1), c.expectedTop);
    }
}

// Each sample is cut to its upper 8 bits, not rounded: 0x12FF must become 0x12, where scaling to
// the nearest value would give 0x13. The missing alpha is filled with 255.
TEST_F(TextureArraysTest, SixteenBitImagesKeepTheHighByte) {
    const int width = 3, height = 2;
    std::vector<std::uint16_t> rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {0xABCD, 0x12FF, 0xFF01});
    const std::string path = ImagePath("deep.png");
    WritePng16(path, width, height, rgb);

    Texture texture(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(texture.LoadFromFile(path));
    EXPECT_EQ(texture.channels, 3);
    const RGBA8 expected{0xAB, 0x12, 0xFF, 255};
    // Texel (2, 1) is the far corner of the 3 x 2 image, so a wrong row stride would show as well.
    EXPECT_EQ(ReadArrayTexel(RunningGame().graphics.textureArrays[texture.arrayIndex].id, static_cast<int>(texture.layer), 2, 1), expected);
}

// Goes through an empty path, a missing file, a file that is no image and an image that is too
// wide. Each must return false and leave arrayIndex at -1, and at the end the whole table must
// still be free.
TEST_F(TextureArraysTest, FailuresLeaveNoSlotAndSayWhichFile) {
    Texture empty(&RunningGame().graphics.textureArrays);
    EXPECT_FALSE(empty.LoadFromFile(""));

    const std::string missing = ImagePath("missing.png");
    const std::string garbage = ImagePath("garbage.png");
    {
        // The name ends in .png but the content does not match it. The block closes the file, so
        // its bytes are written out before the load.
        FILE* file = std::fopen(garbage.c_str(), "wb");
        std::fputs("not an image", file);
        std::fclose(file);
    }
    for (const std::string& path : {missing, garbage}) {
        Texture texture(&RunningGame().graphics.textureArrays);
        LogCapture log(LogLevel::Debug);
        EXPECT_FALSE(texture.LoadFromFile(path));
        ASSERT_FALSE(log.lines.empty());
        // Only the last line is compared, so more detailed messages may come before it.
        EXPECT_EQ(log.lines.back().text, "[Texture] LoadFromFile: Failed to load texture from file: " + path);
        EXPECT_EQ(log.lines.back().level, LogLevel::Error);
        EXPECT_EQ(texture.arrayIndex, -1);
    }
    // Wider than the GL allows: refused before any storage is made, and the slot stays free.
    const int tooWide = GetGLLimits().maxTextureSize + 1;
    const std::string wide = ImagePath("too_wide.png");
    // One texel over the limit in width and a single row high, so the file breaks the limit while
    // staying small.
    WriteSolidPng(wide, tooWide, 1, {1, 2, 3, 255});
    Texture texture(&RunningGame().graphics.textureArrays);
    {
        LogCapture log;
        EXPECT_FALSE(texture.LoadFromFile(wide));
        EXPECT_NE(log.Text().find(wide), std::string::npos);
        EXPECT_NE(log.Text().find("exceeds the GL texture size limit"), std::string::npos);
    }
    EXPECT_EQ(texture.arrayIndex, -1);

    for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) EXPECT_TRUE(slot.IsFree());
}

// Every distinct size needs a slot of its own, so images of width 1 to MaxTextureArrays use up the
// table in order. The literal 33 below must stay above MaxTextureArrays, or that size would
// already have a slot and would load.
TEST_F(TextureArraysTest, AFullTableRefusesANewSizeUntilReset) {
    for (int size = 1; size <= MaxTextureArrays; ++size) {
        const std::string path = ImagePath("size" + std::to_string(size) + ".png");
        WriteSolidPng(path, size, 1, {1, 2, 3, 255});
        Texture texture(&RunningGame().graphics.textureArrays);
        ASSERT_TRUE(texture.LoadFromFile(path));
        EXPECT_EQ(texture.arrayIndex, size - 1);
    }
    // An existing size still finds its slot.
    Texture again(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(again.LoadFromFile(ImagePath("size7.png")));
    EXPECT_EQ(again.arrayIndex, 6);
    // Layer 1, not 0: the texture from the loop is gone, but destroying a Texture does not give
    // its layer back.
    EXPECT_EQ(again.layer, 1);

    const std::string path = ImagePath("size33.png");
    WriteSolidPng(path, 33, 1, {1, 2, 3, 255});
    Texture refused(&RunningGame().graphics.textureArrays);
    {
        LogCapture log;
        EXPECT_FALSE(refused.LoadFromFile(path));
        EXPECT_NE(log.Text().find(path), std::string::npos);
    }
    // A refused texture must not point at a slot, since any index it held would belong to an image
    // of another size.
    EXPECT_EQ(refused.arrayIndex, -1);

    ResetTextureArrays(RunningGame().graphics.textureArrays);
    for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) {
        EXPECT_TRUE(slot.IsFree());
        EXPECT_EQ(slot.capacity, InitialArrayCapacity);
        EXPECT_EQ(slot.layerCount, 0);
    }
    Texture afterReset(&RunningGame().graphics.textureArrays);
    // The same file that was refused now loads, which shows that the full table was the reason and
    // not the image.
    ASSERT_TRUE(afterReset.LoadFromFile(path));
    EXPECT_EQ(afterReset.arrayIndex, 0);
    EXPECT_EQ(afterReset.layer, 0);
}

// The slot search must look through the whole table for the size before it settles for a free
// slot. Otherwise one size would end up spread over two slots while the first still had room.
TEST_F(TextureArraysTest, AMatchingSlotFoundLaterWinsOverAnEarlierFreeOne) {
    Texture small(&RunningGame().graphics.textureArrays), large(&RunningGame().graphics.textureArrays), another(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(AllocateRenderTargetLayer(RunningGame().graphics.textureArrays, small, 16, 16));
    ASSERT_TRUE(AllocateRenderTargetLayer(RunningGame().graphics.textureArrays, large, 32, 32));
    // Slot 0 becomes free again while slot 1 keeps its 32 x 32 layers.
    glDeleteTextures(1, &RunningGame().graphics.textureArrays[0].id);
    // Assigning an empty slot discards the texture id, so the GL texture has to be deleted first.
    RunningGame().graphics.textureArrays[0] = TextureArraySlot{};
    ASSERT_TRUE(AllocateRenderTargetLayer(RunningGame().graphics.textureArrays, another, 32, 32));
    EXPECT_EQ(another.arrayIndex, 1);
    // Layer 1 follows the layer that large already holds in slot 1.
    EXPECT_EQ(another.layer, 1);
    EXPECT_TRUE(RunningGame().graphics.textureArrays[0].IsFree());
}

// Growing from 8 would normally lead to 16, but with the limit lowered to 10 the capacity must
// stop at 10. The tenth image still fits and the eleventh is refused.
TEST_F(TextureArraysTest, GrowthStopsAtTheArrayLayerLimit) {
    // Kept so that the last line can put it back; the limit is a field of the table that the other
    // tests share.
    const int realLimit = RunningGame().graphics.textureArrays.limits.maxLayers;
    RunningGame().graphics.textureArrays.limits.maxLayers = 10; // as if the GL allowed only ten layers
    const std::string path = ImagePath("tiny.png");
    WriteSolidPng(path, 2, 2, {5, 6, 7, 255});
    for (int i = 0; i < 10; ++i) {
        Texture texture(&RunningGame().graphics.textureArrays);
        ASSERT_TRUE(texture.LoadFromFile(path)) << i;
    }
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].capacity, 10);
    Texture eleventh(&RunningGame().graphics.textureArrays);
    {
        LogCapture log;
        EXPECT_FALSE(eleventh.LoadFromFile(path));
        EXPECT_NE(log.Text().find("more than the GL limit of 10"), std::string::npos);
    }
    // Layer 9 is the last one allowed. Reading it after the refusal shows that the failed growth
    // left the existing storage intact.
    EXPECT_EQ(ReadArrayTexel(RunningGame().graphics.textureArrays[0].id, 9, 1, 1), (RGBA8{5, 6, 7, 255}));
    RunningGame().graphics.textureArrays.limits.maxLayers = realLimit;
}

// Storage the GL cannot give (8 layers of 16384 x 16384, 8 GiB) fails openly: the slot stays free and
// the GL error is named, instead of a load that reports success and draws black.
TEST_F(TextureArraysTest, StorageTheGLRefusesFailsWithItsError) {
    // Claims the slot and creates its storage in two separate calls, so that the failing storage
    // step can be checked alone. AllocateLayer only reserves: slot 0 is assigned before any memory
    // is asked for.
    Texture huge(&RunningGame().graphics.textureArrays);
    AllocateLayer(RunningGame().graphics.textureArrays, huge, 16384, 16384);
    ASSERT_EQ(huge.arrayIndex, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(EnsureArrayStorage(RunningGame().graphics.textureArrays, 0, 16384, 16384));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[TextureArrays] error: Slot 0: no storage for 8 layers of 16384x16384 (GL_OUT_OF_MEMORY)"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(RunningGame().graphics.textureArrays[0].IsFree());
    // GL keeps an error flag until it is queried, so one left behind would be blamed on some
    // later, unrelated call.
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "the error was taken, not left for others";

    // The freed slot serves the next image.
    const std::string path = ImagePath("after-huge.png");
    WriteSolidPng(path, 2, 2, {1, 2, 3, 255});
    Texture small(&RunningGame().graphics.textureArrays);
    ASSERT_TRUE(small.LoadFromFile(path));
    EXPECT_EQ(small.arrayIndex, 0);
}

std::string ReadBytes(const std::string& path) {
    // Binary mode keeps every byte as it is, and the empty braces stand for the end-of-stream
    // iterator. A file that cannot be opened yields an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Streaming a std::string writes its full length, zero bytes included, which PNG data needs.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The process's peak resident memory in kB since the last ResetPeakMemory.
long PeakMemoryKB() {
    // Linux reports the peak as a line like "VmHWM:   1234 kB". The number is parsed from just
    // behind the six-character label, and atol skips the blanks and stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    // Reached when the status file has no such line or cannot be read.
    return -1;
}

// Writing 5 to this Linux file lowers the recorded peak to the memory resident now, so a later
// reading covers only what happened in between.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Noise compresses badly, so cutting the file cuts the pixels' data.
std::string NoisePng(const std::string& path, int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // A fixed seed gives the same picture on every run. The generator wraps modulo 2^32, where the
    // low bits repeat quickly, so the top byte of the state is used.
    std::uint32_t state = 12345;
    for (std::uint8_t& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>(state >> 24);
    }
    WritePng8(path, width, height, 4, pixels);
    return ReadBytes(path);
}

// The PNG with its (single) IDAT chunk cut to `keep` bytes and the chunk structure repaired: only the
// compressed stream is short.
std::string WithShortImageData(const std::string& png, std::size_t keep) {
    // A PNG chunk starts with a 4-byte length before its 4-byte type, so the chunk begins 4 bytes
    // ahead of the name and its data 8 bytes after that beginning. Both names must occur in the
    // input, since the result of find is used unchecked.
    const std::size_t at = png.find("IDAT") - 4;
    const std::string tail = png.substr(png.find("IEND") - 4);
    return png.substr(0, at) + hostile::Chunk("IDAT", png.substr(at + 8, keep)) + tail;
}

// Every file is refused with its name and the reason, costs no storage and next to no memory, and a
// good image loads after them into slot 0.
TEST_F(TextureArraysTest, HostileImagesAreRefusedBeforeTheyAreDecoded) {
    const int largestSide = GetGLLimits().maxTextureSize;
    std::vector<hostile::HostileImage> cases = hostile::ForgedImages(largestSide);
    const std::string noise = NoisePng(ImagePath("noise.png"), 64, 64);
    cases.push_back({"cut_in_half.png", noise.substr(0, noise.size() / 2), "it is truncated"});
    // The 64 x 64 noise holds 16384 bytes of pixels that hardly compress, so 2000 bytes can cover
    // only a small part of them.
    cases.push_back({"short_pixel_data.png", WithShortImageData(noise, 2000), "its pixels cannot be decoded"});
    // The bytes are a valid PNG; only the file extension is wrong, so the refusal must come from
    // the name.
    cases.push_back({"picture.bmp", noise, "images are loaded from .png files only"});
    cases.push_back({"gif_by_convert.png", "", "the content is not PNG (it reads as GIF)"});
    // The gif: prefix makes ImageMagick write GIF data despite the .png name. The test needs that
    // tool at this path.
    ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 xc:red gif:" + ImagePath("gif_by_convert.png")).c_str()), 0);

    // Called after the case files are prepared in memory, so that building them does not count
    // towards the measured peak.
    ResetPeakMemory();
    const long peakBefore = PeakMemoryKB();
    for (const hostile::HostileImage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ImagePath(c.name);
        // Empty bytes mean that the file is already on disk, as with the converted GIF, and must
        // not be overwritten. For empty.png the zero length is itself the case, so that one is
        // written.
        if (!c.bytes.empty() || std::string(c.name) == "empty.png") WriteBytes(path, c.bytes);
        Texture texture(&RunningGame().graphics.textureArrays);
        LogCapture log(LogLevel::Debug);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(texture.LoadFromFile(path));
        const auto took = std::chrono::steady_clock::now() - start;
        // A short compressed stream shows only while decoding: its slot was made, and is given back.
        std::vector<std::string> lines;
        for (const LogCapture::Kept& line : log.lines)
            lines.push_back(line.text);
        // Dropping this optional line leaves the same two lines for every case: the reason, then
        // the general load failure.
        if (!lines.empty() && lines.front() == "Initializing texture array: 0") lines.erase(lines.begin());
        ASSERT_EQ(lines.size(), 2u) << log.Text();
        EXPECT_EQ(lines[0].find("[Texture] error: Cannot load " + path + ": "), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "[Texture] LoadFromFile: Failed to load texture from file: " + path);
        EXPECT_EQ(log.lines.back().level, LogLevel::Error)
            << "a failure keeps its level wherever it was printed";
        EXPECT_EQ(texture.arrayIndex, -1);
        EXPECT_LT(took, std::chrono::seconds(2)) << "refused at once, not after a decode";
        for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) EXPECT_TRUE(slot.IsFree());
    }
    // The limit is 51200 kB for all cases together, measured from the peak just after the reset.
    EXPECT_LT(PeakMemoryKB() - peakBefore, 50 * 1024) << "kB of peak memory taken by refused images";

    Texture good(&RunningGame().graphics.textureArrays);
    {
        LogCapture log(LogLevel::Debug);
        ASSERT_TRUE(good.LoadFromFile(ImagePath("noise.png")));
        EXPECT_EQ(log.Text(), "Initializing texture array: 0\n");
    }
    EXPECT_EQ(good.arrayIndex, 0);
    EXPECT_EQ(good.layer, 0);
}

// A decode that fails after the layer was taken gives the layer back: the slot's next image takes it.
TEST_F(TextureArraysTest, AFailedDecodeGivesItsLayerBack) {
    const std::string good = ImagePath("first.png");
    const std::string noise = NoisePng(good, 64, 64);
    const std::string broken = ImagePath("broken.png");
    // Cut from the same noise image, so it has the size of the good one and goes for the same
    // slot.
    WriteBytes(broken, WithShortImageData(noise, 2000));
    Texture first(&RunningGame().graphics.textureArrays), failed(&RunningGame().graphics.textureArrays), next(&RunningGame().graphics.textureArrays);
    {
        LogCapture quiet;
        ASSERT_TRUE(first.LoadFromFile(good));
        EXPECT_FALSE(failed.LoadFromFile(broken));
        ASSERT_TRUE(next.LoadFromFile(good));
    }
    EXPECT_EQ(next.arrayIndex, 0);
    EXPECT_EQ(next.layer, 1);
    EXPECT_EQ(RunningGame().graphics.textureArrays[0].layerCount, 2);
}

// Checks the limits queried at start, first with requests the game makes itself and then with
// requests just past them. Going too far returns false and prints a warning that names who asked.
TEST(GLLimits, AreQueriedAtStartAndRequestsBeyondThemAreReported) {
    const GLLimits& limits = GetGLLimits();
    ASSERT_TRUE(limits.queried);
    EXPECT_GE(limits.maxArrayTextureLayers, 256);
    // The table must have taken its layer limit from the same query, since growth is capped by
    // this field.
    EXPECT_EQ(RunningGame().graphics.textureArrays.limits.maxLayers, limits.maxArrayTextureLayers);
    EXPECT_TRUE(CheckTextureUnits(MaxTextureArrays, "a batch draw"));
    EXPECT_TRUE(CheckTextureSize(TestWindowWidth, TestWindowHeight, "a render target"));

    // One more than the smaller of the two limits, so the request is too large whichever of them
    // is tighter: with 32 and 192 it would be 33.
    const int units = std::min(limits.maxTextureImageUnits, limits.maxCombinedTextureImageUnits) + 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckTextureUnits(units, "a greedy pass"));
    // Only the width is over the limit; one side too large is enough for a refusal.
    EXPECT_FALSE(CheckTextureSize(limits.maxTextureSize + 1, 4, "a huge target"));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[GLLimits] warning: a greedy pass needs " + std::to_string(units) + " texture units"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[GLLimits] warning: a huge target is "), std::string::npos) << printed;
}

} // namespace
