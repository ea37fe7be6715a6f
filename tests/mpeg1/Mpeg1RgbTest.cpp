// ConvertFrameToRGB: pixels worked out by hand, every (Y, Cb, Cr) against the fixed-point
// equations, odd sizes, strides and the bytes it must leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "video/mpeg1/Mpeg1.h"
#include "video/mpeg1/Mpeg1Rgb.h"

namespace vesk {
namespace {

using mpeg1::AvailableRgbPaths;
using mpeg1::RgbPath;

const char* PathName(RgbPath path) {
    switch (path) {
    case RgbPath::Scalar: return "scalar";
    case RgbPath::Sse2: return "SSE2";
    case RgbPath::Ssse3: return "SSSE3";
    case RgbPath::Avx2: return "AVX2";
    }
    return "?";
}

// Planes of a test frame with the given row lengths (at least the plane widths).
struct TestFrame {
    TestFrame(int width, int height, int lumaStride, int chromaStride)
        : y(static_cast<std::size_t>(lumaStride) * height, 0),
          cb(static_cast<std::size_t>(chromaStride) * ((height + 1) / 2), 128),
          cr(static_cast<std::size_t>(chromaStride) * ((height + 1) / 2), 128) {
        frame.width = width;
        frame.height = height;
        frame.y = {width, height, lumaStride, y.data()};
        frame.cb = {(width + 1) / 2, (height + 1) / 2, chromaStride, cb.data()};
        frame.cr = {(width + 1) / 2, (height + 1) / 2, chromaStride, cr.data()};
    }
    std::vector<std::uint8_t> y, cb, cr;
    Mpeg1Frame frame;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Rgb At(const std::vector<std::uint8_t>& pixels, int stride, int x, int y) {
    const std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * stride + 3 * x;
    return {p[0], p[1], p[2]};
}

// The equations, term by term, as they are written down.
Rgb Expected(int y, int cb, int cr) {
    const int luma = (y * 76309 - 1220944) >> 16;
    const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    return {clamp(luma + ((cr * 104597 - 13388416) >> 16)), clamp(luma - ((cr * 53278 + cb * 25674 - 10105856) >> 16)),
            clamp(luma + ((cb * 132201 - 16921728) >> 16))};
}

TEST(RgbTest, HandComputedPixels) {
    // Four chroma samples, each covering a 2 x 2 block of luma samples.
    TestFrame t(4, 4, 4, 2);
    const std::uint8_t luma[16] = {16, 235, 81, 81, 235, 16, 81, 81, 145, 145, 41, 41, 145, 145, 41, 41};
    std::copy(luma, luma + 16, t.y.begin());
    t.cb = {128, 90, 54, 240};
    t.cr = {128, 240, 34, 110};
    std::vector<std::uint8_t> out(4 * 4 * 3, 0);
    ConvertFrameToRGB(t.frame, out.data(), 12);

    // Y 16, Cb Cr 128: y' = (1220944 - 1220944) >> 16 = 0 and every chroma term is 0.
    EXPECT_EQ(At(out, 12, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(out, 12, 1, 1), (Rgb{0, 0, 0}));
    // Y 235: y' = (17932615 - 1220944) >> 16 = 16711671 >> 16 = 254, so white is 254.
    EXPECT_EQ(At(out, 12, 1, 0), (Rgb{254, 254, 254}));
    EXPECT_EQ(At(out, 12, 0, 1), (Rgb{254, 254, 254}));
    // Y 81, Cb 90, Cr 240: y' = 4960085 >> 16 = 75; R term 11714864 >> 16 = 178;
    // G term (12786720 + 2310660 - 10105856) >> 16 = 76; B term -5023638 >> 16 = -77.
    EXPECT_EQ(At(out, 12, 2, 0), (Rgb{253, 0, 0}));
    EXPECT_EQ(At(out, 12, 3, 1), (Rgb{253, 0, 0}));
    // Y 145, Cb 54, Cr 34: y' = 9843861 >> 16 = 150; R term -9832118 >> 16 = -151;
    // G term (1811452 + 1386396 - 10105856) >> 16 = -106; B term -9782874 >> 16 = -150.
    EXPECT_EQ(At(out, 12, 0, 2), (Rgb{0, 255, 0}));
    EXPECT_EQ(At(out, 12, 1, 3), (Rgb{0, 255, 0}));
    // Y 41, Cb 240, Cr 110: y' = 1907725 >> 16 = 29; R term -1882746 >> 16 = -29;
    // G term (5860580 + 6161760 - 10105856) >> 16 = 29; B term 14806512 >> 16 = 225.
    EXPECT_EQ(At(out, 12, 2, 2), (Rgb{0, 0, 254}));
    EXPECT_EQ(At(out, 12, 3, 3), (Rgb{0, 0, 254}));
}

TEST(RgbTest, OddSizeUsesTheLastChromaSampleAndWritesOnlyThePicture) {
    // 51 x 3 pixels (32 + 16 + 3: every vector width and the tail) with padded rows; the
    // destination rows are 160 bytes apart with guard bytes after the 153 of the picture.
    for (const RgbPath path : AvailableRgbPaths()) {
        TestFrame t(51, 3, 64, 32);
        std::fill(t.y.begin(), t.y.end(), 100);
        t.cb[25] = 100; // the last chroma sample of the first chroma row
        t.cr[25] = 150;
        std::vector<std::uint8_t> out(160 * 4, 0xEE);
        mpeg1::ConvertFrameToRGB(t.frame, out.data(), 160, path);
        // Y 100, Cb 100, Cr 150: y' = 6409956 >> 16 = 97; R term 2301134 >> 16 = 35;
        // G term (7991700 + 2567400 - 10105856) >> 16 = 6; B term -3701628 >> 16 = -57.
        EXPECT_EQ(At(out, 160, 50, 0), (Rgb{132, 91, 40})) << PathName(path);
        EXPECT_EQ(At(out, 160, 50, 1), (Rgb{132, 91, 40})) << PathName(path);
        // Y 100 with neutral chroma: 97 everywhere; the third row takes the second chroma row.
        EXPECT_EQ(At(out, 160, 49, 0), (Rgb{97, 97, 97})) << PathName(path);
        EXPECT_EQ(At(out, 160, 0, 0), (Rgb{97, 97, 97})) << PathName(path);
        EXPECT_EQ(At(out, 160, 50, 2), (Rgb{97, 97, 97})) << PathName(path);
        for (int row = 0; row < 4; ++row)
            for (int i = row < 3 ? 153 : 0; i < 160; ++i) EXPECT_EQ(out[row * 160 + i], 0xEE) << row << " " << i;
    }
}

TEST(RgbTest, SingleRowFrameIsConverted) {
    TestFrame t(5, 1, 5, 3);
    std::fill(t.y.begin(), t.y.end(), 235);
    std::vector<std::uint8_t> out(15, 0);
    ConvertFrameToRGB(t.frame, out.data(), 15);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(out, 15, x, 0), (Rgb{254, 254, 254})) << x;
}

TEST(RgbTest, EveryLumaAndChromaCombinationFollowsTheEquations) {
    // Chroma sample (x, y) holds Cr = x, Cb = y; its four luma samples take four values that shift
    // with every round, so the 64 rounds go through all 256 luma values for every chroma pair.
    TestFrame t(512, 512, 512, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            t.cr[static_cast<std::size_t>(y) * 256 + x] = static_cast<std::uint8_t>(x);
            t.cb[static_cast<std::size_t>(y) * 256 + x] = static_cast<std::uint8_t>(y);
        }
    std::vector<std::uint8_t> out(512 * 512 * 3);
    for (const RgbPath path : AvailableRgbPaths()) {
        int mismatches = 0;
        for (int round = 0; round < 64; ++round) {
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    t.y[static_cast<std::size_t>(y) * 512 + x] = static_cast<std::uint8_t>(round + 64 * ((x & 1) + 2 * (y & 1)));
            mpeg1::ConvertFrameToRGB(t.frame, out.data(), 512 * 3, path);
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x) {
                    const Rgb expected = Expected(t.y[static_cast<std::size_t>(y) * 512 + x], y / 2, x / 2);
                    if (!(At(out, 512 * 3, x, y) == expected) && ++mismatches < 10)
                        ADD_FAILURE() << PathName(path) << " pixel " << x << ", " << y << " round " << round << ": "
                                      << At(out, 512 * 3, x, y) << " instead of " << expected;
                }
        }
        EXPECT_EQ(mismatches, 0) << PathName(path);
    }
}

TEST(RgbTest, EmptyFrameOrNoDestinationWritesNothing) {
    TestFrame t(4, 2, 4, 2);
    std::vector<std::uint8_t> out(24, 0xEE);
    Mpeg1Frame empty = t.frame;
    empty.height = 0;
    ConvertFrameToRGB(empty, out.data(), 12);
    ConvertFrameToRGB(t.frame, nullptr, 12);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

} // namespace
} // namespace vesk
