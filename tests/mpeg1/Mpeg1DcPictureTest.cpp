// D pictures (DC coefficients only), which ffmpeg does not make: a stream written here bit by bit
// decodes to flat 8x8 blocks of the values it was written with.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/mpeg1/Mpeg1TestSupport.h"

namespace vesk::test {
namespace {

// Builds a tiny MPEG-1 file in memory and checks the decoder's planes, size, rate and frame times
// against it. DcOnlyStream drives one BitWriter through the sequence, group, picture and slice
// layers, while PutDcDifference codes each block as a change from the previous block of its
// component. The finished video bytes are then wrapped in a pack and a single packet, and the test
// writes them to disk and decodes them. Order matters: every field must follow its start code in
// bitstream order, since nothing in the writer checks the syntax.
class BitWriter {
public:
    void Put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    void Put(const std::string& code) {
        for (char c : code) PutBit(c == '1');
    }
    void Align() {
        while (used_ != 0) PutBit(0);
    }
    // Zero bits fill the open byte first, because a start code must begin on a byte boundary. The
    // four bytes bypass PutBit, so used_ stays 0 and the next field opens a new byte.
    void StartCode(std::uint8_t code) {
        Align();
        for (std::uint8_t b : {0x00, 0x00, 0x01}) bytes_.push_back(b);
        bytes_.push_back(code);
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    // Bits fill each byte from the top down. used_ counts the bits taken in the last byte; 0 means
    // that it is full or that there is none yet.
    void PutBit(unsigned bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << (7 - used_)));
        used_ = (used_ + 1) % 8;
    }
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

// dct_dc_size_luminance and dct_dc_size_chrominance codes for sizes 0 ... 8.
const char* const LuminanceSizeCodes[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
const char* const ChrominanceSizeCodes[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

// The size code tells how many bits follow. Positive differences are written as they are, negative
// ones with 2^size - 1 added: 5 gives size 3 and bits 101, -5 gives 2 and so 010. Zero is the size
// code alone. The tables end at size 8, so differences must stay within -255 ... 255.
void PutDcDifference(BitWriter& w, int difference, bool luminance) {
    int size = 0;
    while ((1 << size) <= std::abs(difference)) ++size;
    w.Put((luminance ? LuminanceSizeCodes : ChrominanceSizeCodes)[size]);
    if (size > 0) w.Put(static_cast<unsigned>(difference > 0 ? difference : difference + (1 << size) - 1), size);
}

// Block values of one picture of 2 x 1 macroblocks: four luma blocks, then Cb and Cr, per macroblock.
using PictureValues = std::vector<std::array<int, 6>>;

std::vector<std::uint8_t> DcOnlyStream(const std::vector<PictureValues>& pictures) {
    BitWriter w;
    w.StartCode(0xB3); // sequence header: 32 x 16, square pixels, 30 frames/s, default matrices
    w.Put(32, 12);
    w.Put(16, 12);
    w.Put(1, 4);
    w.Put(5, 4);
    w.Put(0x3FFFF, 18);
    w.Put(1, 1);
    w.Put(20, 10);
    w.Put(0, 3);
    w.StartCode(0xB8); // group of pictures: time code 0, closed
    w.Put(0, 12);
    w.Put(1, 1);
    w.Put(0, 12);
    // Binary 10: the closed flag is set, the broken link flag is clear.
    w.Put(2, 2);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        w.StartCode(0x00);
        w.Put(static_cast<unsigned>(k), 10);
        w.Put(4, 3); // D picture
        w.Put(0xFFFF, 16);
        w.Put(0, 1);
        w.StartCode(0x01); // the slice of macroblock row 1
        w.Put(8, 5);
        w.Put(0, 1);
        // Prediction restarts with each slice, and here each picture is one slice. It runs on
        // across macroblocks: after luma 50 ends the first one, a 128 opening the next is coded as
        // 78.
        int predictor[3] = {128, 128, 128}; // in block values: the decoder's 1024 / 8
        for (const auto& block : pictures[k]) {
            w.Put("1"); // address increment 1
            w.Put("1"); // macroblock type: intra
            for (int b = 0; b < 6; ++b) {
                // Blocks 0 ... 3 share the luma predictor; 4 and 5 map to components 1 and 2.
                const int component = b < 4 ? 0 : b - 3;
                PutDcDifference(w, block[b] - predictor[component], b < 4);
                predictor[component] = block[b];
            }
            w.Put("1"); // end of macroblock
        }
    }
    w.StartCode(0xB7);
    const std::vector<std::uint8_t>& video = w.Bytes();

    // One pack with a system header and one video packet with a time stamp of 0.5 s.
    const std::uint8_t headers[] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x07, 0xD1,
                                    0x00, 0x00, 0x01, 0xBB, 0x00, 0x09, 0x80, 0x07, 0xD1, 0x00, 0xE1, 0xFF,
                                    0xE0, 0xE0, 0x2E};
    const std::uint64_t pts = 45000;
    // The packet length counts what follows its own field: five time stamp bytes and the video. It
    // has to fit 16 bits.
    const std::size_t length = video.size() + 5;
    // The 33-bit time stamp, in 90 kHz ticks, is split into 3, 15 and 15 bits, each closed by a
    // marker bit. 45000 becomes 21 00 03 5F 91.
    const std::uint8_t header[] = {0x00, 0x00, 0x01, 0xE0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF),
                                   static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<std::uint8_t>(pts >> 22),
                                   static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<std::uint8_t>(pts >> 7),
                                   static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1)};
    std::vector<std::uint8_t> file(sizeof headers + sizeof header + video.size());
    std::memcpy(file.data(), headers, sizeof headers);
    std::memcpy(file.data() + sizeof headers, header, sizeof header);
    std::memcpy(file.data() + sizeof headers + sizeof header, video.data(), video.size());
    return file;
}

TEST(DcPictureTest, DecodesToFlatBlocksOfTheWrittenValues) {
    // The step from 255 to 0 in the second macroblock is -255, which needs the longest size code.
    const std::vector<PictureValues> pictures = {
        {{16, 235, 100, 50, 90, 240}, {128, 255, 0, 77, 200, 30}},
        {{1, 254, 129, 127, 16, 16}, {240, 3, 64, 192, 128, 129}},
    };
    ClipFolder folder;
    const std::filesystem::path path = folder.Path("dc.mpg");
    WriteBytes(path, DcOnlyStream(pictures));
    const DecodedClip clip = DecodeWithOurs(path);
    ASSERT_TRUE(clip.headersReady);
    EXPECT_EQ(clip.width, 32);
    EXPECT_EQ(clip.height, 16);
    EXPECT_EQ(clip.rate, 30.0);
    ASSERT_EQ(clip.frames.size(), pictures.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        const std::vector<std::uint8_t>& planes = clip.frames[k].planes;
        ASSERT_EQ(planes.size(), 32u * 16 + 2 * 16 * 8);
        for (int mb = 0; mb < 2; ++mb) {
            const auto& block = pictures[k][static_cast<std::size_t>(mb)];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    EXPECT_EQ(planes[static_cast<std::size_t>(y) * 32 + mb * 16 + x], block[(y / 8) * 2 + x / 8])
                        << "picture " << k << " luma " << mb * 16 + x << ", " << y;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Luma takes 32 x 16 = 512 bytes and Cb 16 x 8 = 128, so Cr starts at 640.
                    EXPECT_EQ(planes[512 + static_cast<std::size_t>(y) * 16 + mb * 8 + x], block[4]) << "Cb";
                    EXPECT_EQ(planes[640 + static_cast<std::size_t>(y) * 16 + mb * 8 + x], block[5]) << "Cr";
                }
        }
        // Times count from the first picture, so the 0.5 s stamp does not show.
        EXPECT_NEAR(clip.frames[k].time, k / 30.0, 1e-9);
    }
}

} // namespace
} // namespace vesk::test
