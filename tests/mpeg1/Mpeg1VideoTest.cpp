// Decoded pictures against ffmpeg's decode of the same clip, for clips ffmpeg makes here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/mpeg1/Mpeg1TestSupport.h"

namespace vesk::test {
namespace {

// What a clip must contain for its case to test what it names.
enum class Feature { None, IntraOnly, NoBidirectional, Bidirectional, LargeMotion, IntraMatrix, NonIntraMatrix, Skipped };

using Patch = void (*)(std::vector<std::uint8_t>& file);

struct VideoCase {
    const char* name;
    std::string input; // ffmpeg input options
    std::string encoder; // mpeg1video options
    int width, height;   // of the decoded pictures
    double rate;
    Feature feature = Feature::None;
    Patch patch = nullptr; // applied to the file ffmpeg made, before both decodes
};

std::ostream& operator<<(std::ostream& out, const VideoCase& c) { return out << c.name; }

const std::string Ramp = "8,10,12,14,16,18,20,22,10,12,14,16,18,20,22,24,12,14,16,18,20,22,24,26,14,16,18,20,22,24,26,28,"
                         "16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,28,30,32,34,36";

std::string TestSource(int width, int height, const std::string& rate, int frames, const std::string& filter = "") {
    return "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=" + rate +
           " -frames:v " + std::to_string(frames) + (filter.empty() ? "" : " -vf " + filter);
}

// Writes the picture size into every sequence header of the file.
void PatchPictureSize(std::vector<std::uint8_t>& file, int width, int height) {
    for (std::size_t i = 0; i + 7 < file.size(); ++i) {
        if (file[i] != 0 || file[i + 1] != 0 || file[i + 2] != 1 || file[i + 3] != 0xB3) continue;
        file[i + 4] = static_cast<std::uint8_t>(width >> 4);
        file[i + 5] = static_cast<std::uint8_t>(((width & 15) << 4) | (height >> 8));
        file[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
    }
}

// Odd picture sizes: ffmpeg encodes even ones, so the size of a 96 x 64 clip is rewritten to
// 95 x 63, which has the same macroblocks.
void MakeSizeOdd(std::vector<std::uint8_t>& file) { PatchPictureSize(file, 95, 63); }

// Sets full_pel_forward_vector (and full_pel_backward_vector) in every P and B picture header, so
// the coded vectors count whole samples; ffmpeg's encoder never sets them.
void MakeVectorsFullPel(std::vector<std::uint8_t>& file) {
    for (std::size_t i = 0; i + 8 < file.size(); ++i) {
        if (file[i] != 0 || file[i + 1] != 0 || file[i + 2] != 1 || file[i + 3] != 0x00) continue;
        const int type = (file[i + 5] >> 3) & 7;
        if (type == 2 || type == 3) file[i + 7] |= 0x04;
        if (type == 3) file[i + 8] |= 0x40;
    }
}

const VideoCase Cases[] = {
    {"IntraOnly", TestSource(96, 64, "30", 10), "-g 1 -q:v 3", 96, 64, 30.0, Feature::IntraOnly},
    {"IntraPredicted", TestSource(96, 64, "30", 20), "-bf 0 -g 10 -q:v 4", 96, 64, 30.0, Feature::NoBidirectional},
    {"IntraPredictedBidirectional", TestSource(96, 64, "30", 24), "-bf 2 -g 12 -q:v 4", 96, 64, 30.0, Feature::Bidirectional},
    {"SizeNotMultipleOf16", TestSource(100, 60, "25", 12), "-bf 2 -g 6 -q:v 4", 100, 60, 25.0, Feature::Bidirectional},
    {"OddSize", TestSource(96, 64, "25", 12), "-bf 2 -g 6 -q:v 4", 95, 63, 25.0, Feature::Bidirectional, MakeSizeOdd},
    {"Rate23976", TestSource(64, 48, "24000/1001", 10), "-bf 1 -g 6", 64, 48, 24000.0 / 1001.0},
    {"Rate24", TestSource(64, 48, "24", 10), "-bf 1 -g 6", 64, 48, 24.0},
    {"Rate25", TestSource(64, 48, "25", 10), "-bf 1 -g 6", 64, 48, 25.0},
    {"Rate2997", TestSource(64, 48, "30000/1001", 10), "-bf 1 -g 6", 64, 48, 30000.0 / 1001.0},
    {"Rate30", TestSource(64, 48, "30", 10), "-bf 1 -g 6", 64, 48, 30.0},
    {"Rate50", TestSource(64, 48, "50", 10), "-bf 1 -g 6", 64, 48, 50.0},
    {"Rate5994", TestSource(64, 48, "60000/1001", 10), "-bf 1 -g 6", 64, 48, 60000.0 / 1001.0},
    {"Rate60", TestSource(64, 48, "60", 10), "-bf 1 -g 6", 64, 48, 60.0},
    {"LowQuantiser", TestSource(96, 64, "30", 12), "-bf 2 -g 6 -q:v 1", 96, 64, 30.0, Feature::Bidirectional},
    {"HighQuantiser", TestSource(96, 64, "30", 12), "-bf 2 -g 6 -q:v 31", 96, 64, 30.0, Feature::Bidirectional},
    {"LoadedIntraMatrix", TestSource(96, 64, "30", 12), "-bf 2 -g 6 -q:v 4 -intra_matrix " + Ramp, 96, 64, 30.0,
     Feature::IntraMatrix},
    {"LoadedNonIntraMatrix", TestSource(96, 64, "30", 12), "-bf 2 -g 6 -q:v 4 -inter_matrix " + Ramp, 96, 64, 30.0,
     Feature::NonIntraMatrix},
    // Luminance, darkness and spatial masking make the encoder change the quantiser from macroblock
    // to macroblock: the macroblock types that carry a quantiser scale, in I, P and B pictures.
    {"AdaptiveQuantiser", TestSource(96, 64, "30", 24), "-bf 2 -g 12 -b:v 150k -lumi_mask 0.4 -dark_mask 0.4 -p_mask 0.4",
     96, 64, 30.0, Feature::Bidirectional},
    // P pictures only: for a skipped macroblock in a B picture with full-pel vectors, ffmpeg's decode
    // does not take the previous macroblock's vectors as they were reconstructed (doubled).
    {"FullPelVectors", TestSource(96, 64, "30", 12, "scroll=h=0.01"), "-bf 0 -g 12 -q:v 4", 96, 64, 30.0,
     Feature::NoBidirectional, MakeVectorsFullPel},
    {"LargeMotion", TestSource(320, 240, "30", 12, "scroll=h=0.2:v=0.13"), "-bf 2 -g 12 -q:v 4 -me_range 1000", 320,
     240, 30.0, Feature::LargeMotion},
    {"SkippedMacroblocks",
     "-f lavfi -i color=c=0x406080:size=128x96:rate=30 -f lavfi -i testsrc2=size=32x32:rate=30 -filter_complex "
     "[0][1]overlay=x='mod(t*90\\,96)':y=32:shortest=1 -frames:v 15",
     "-bf 2 -g 15 -q:v 4", 128, 96, 30.0, Feature::Skipped},
    {"WithSoundTrack", "-f lavfi -i sine=frequency=440 " + TestSource(96, 64, "30", 15) + " -shortest", "-bf 2 -g 12 -q:v 4 -c:a mp2",
     96, 64, 30.0, Feature::Bidirectional},
};

int CountSkippedMacroblocks(const std::filesystem::path& clip) {
    std::string log;
    RunCommand(std::string(VESK_FFMPEG) + " -nostdin -loglevel debug -debug mb_type -i " + clip.string() + " -f null - 2>&1", &log);
    int skipped = 0;
    for (std::size_t at = log.find(" S "); at != std::string::npos; at = log.find(" S ", at + 2)) ++skipped;
    return skipped;
}

void ExpectFeature(const VideoCase& c, const std::vector<std::uint8_t>& file, const std::filesystem::path& clip) {
    const PictureSummary summary = SummarizePictures(file);
    const auto count = [&](int type) { return std::count(summary.types.begin(), summary.types.end(), type); };
    switch (c.feature) {
    case Feature::IntraOnly:
        EXPECT_EQ(count(1), static_cast<long>(summary.types.size()));
        break;
    case Feature::NoBidirectional:
        EXPECT_GT(count(2), 0);
        EXPECT_EQ(count(3), 0);
        break;
    case Feature::Bidirectional:
        EXPECT_GT(count(3), 0);
        break;
    case Feature::LargeMotion:
        EXPECT_GE(summary.largestFCode, 4);
        break;
    case Feature::IntraMatrix:
        EXPECT_TRUE(summary.loadsIntraMatrix);
        break;
    case Feature::NonIntraMatrix:
        EXPECT_TRUE(summary.loadsNonIntraMatrix);
        break;
    case Feature::Skipped:
        EXPECT_GT(CountSkippedMacroblocks(clip), 20);
        break;
    case Feature::None:
        break;
    }
}

class VideoDecodeTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoDecodeTest, PlanesMatchFfmpegDecode) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const VideoCase& c = GetParam();
    ClipFolder folder;
    const std::filesystem::path clip = folder.Path(std::string(c.name) + ".mpg");
    ASSERT_TRUE(RunFfmpeg(c.input + " -c:v mpeg1video " + c.encoder + " -f mpeg " + clip.string()));
    std::vector<std::uint8_t> file = ReadBytes(clip);
    if (c.patch) {
        c.patch(file);
        WriteBytes(clip, file);
    }
    ExpectFeature(c, file, clip);

    const DecodedClip ours = DecodeWithOurs(clip);
    ASSERT_TRUE(ours.headersReady);
    EXPECT_EQ(ours.width, c.width);
    EXPECT_EQ(ours.height, c.height);
    EXPECT_DOUBLE_EQ(ours.rate, c.rate);
    // The inverse DCT is not fixed bit for bit: ffmpeg's default integer one differs from an exact
    // transform by a level now and then, and the differences add up along a group of pictures. Its
    // float transform is the accurate reference; the default decode must still be within 4 levels.
    const auto reference = DecodeWithFfmpeg(clip, c.width, c.height, "-idct faani");
    const auto defaultReference = DecodeWithFfmpeg(clip, c.width, c.height);
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(ours.frames.size(), reference.size());
    ASSERT_EQ(ours.frames.size(), defaultReference.size());

    std::vector<std::vector<std::uint8_t>> planes;
    for (const DecodedFrame& frame : ours.frames) planes.push_back(frame.planes);
    const Difference d = Compare(planes, reference);
    const Difference toDefault = Compare(planes, defaultReference);
    std::printf("[mpeg1] %s: %zu frames; float IDCT decode: max difference %d, PSNR %.2f dB; default decode: max "
                "difference %d, PSNR %.2f dB\n",
                c.name, planes.size(), d.maxDifference, d.psnr, toDefault.maxDifference, toDefault.psnr);
    EXPECT_LE(d.maxDifference, 4);
    EXPECT_GE(d.psnr, 65.0);
    EXPECT_LE(toDefault.maxDifference, 4);
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoDecodeTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk::test
