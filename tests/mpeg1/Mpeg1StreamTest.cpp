// Stream-level behaviour: duration and frame count, frame times, the read position around the
// duration scan, looping, and files that are damaged or no MPEG at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/mpeg1/Mpeg1TestSupport.h"

namespace vesk::test {
namespace {

std::filesystem::path MakeClip(const ClipFolder& folder, const std::string& name, const std::string& rate, int frames,
                               const std::string& encoder, bool sound = false) {
    const std::filesystem::path clip = folder.Path(name + ".mpg");
    const std::string input = (sound ? "-f lavfi -i sine=frequency=440 " : "") + std::string("-f lavfi -i testsrc2=size=96x64:rate=") +
                              rate + " -frames:v " + std::to_string(frames) + (sound ? " -shortest" : "");
    EXPECT_TRUE(RunFfmpeg(input + " -c:v mpeg1video " + encoder + " -f mpeg " + clip.string()));
    return clip;
}

// The loader's frame count: the duration times the frame rate, truncated.
int LoaderFrameCount(const DecodedClip& clip) { return static_cast<int>(clip.duration * clip.rate); }

struct DurationCase {
    const char* name;
    std::string rate;
    int frames;
    std::string encoder;
};

std::ostream& operator<<(std::ostream& out, const DurationCase& c) { return out << c.name; }

const DurationCase DurationCases[] = {
    // 30 frames with presentation times 0 ... 29/30 s: 29/30 s and 29 frames.
    {"ThirtyFramesIntraPredicted", "30", 30, "-q:v 4"},
    {"ThirtyFramesBidirectional", "30", 30, "-bf 2 -g 12 -q:v 4"},
    {"Rate23976", "24000/1001", 20, "-bf 2 -g 12"},
    {"Rate24", "24", 20, "-bf 2 -g 12"},
    {"Rate25", "25", 20, "-bf 2 -g 12"},
    {"Rate2997", "30000/1001", 20, "-bf 2 -g 12"},
    {"Rate50", "50", 20, "-bf 2 -g 12"},
    {"Rate5994", "60000/1001", 20, "-bf 2 -g 12"},
    {"Rate60", "60", 20, "-bf 2 -g 12"},
    // Several pictures in one packet: only the first of them carries a time stamp.
    {"SmallPicturesShareAPacket", "30", 40, "-bf 2 -g 12 -q:v 31"},
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, IsOneFrameShorterThanThePlayingTime) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const DurationCase& c = GetParam();
    ClipFolder folder;
    const DecodedClip clip = DecodeWithOurs(MakeClip(folder, c.name, c.rate, c.frames, c.encoder));
    ASSERT_TRUE(clip.headersReady);
    ASSERT_EQ(static_cast<int>(clip.frames.size()), c.frames);
    EXPECT_NEAR(clip.duration, (c.frames - 1) / clip.rate, 1e-9);
    EXPECT_EQ(LoaderFrameCount(clip), c.frames - 1);
    // Frames in display order, one frame period apart, from 0.
    for (std::size_t i = 0; i < clip.frames.size(); ++i) EXPECT_NEAR(clip.frames[i].time, i / clip.rate, 1e-4) << i;
}

INSTANTIATE_TEST_SUITE_P(Clips, DurationTest, ::testing::ValuesIn(DurationCases),
                         [](const ::testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

TEST(StreamTest, DurationScanKeepsTheReadPosition) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ClipFolder folder;
    const std::filesystem::path path = MakeClip(folder, "position", "30", 24, "-bf 2 -g 12", true);
    const DecodedClip whole = DecodeWithOurs(path);
    ASSERT_EQ(whole.frames.size(), 24u);

    Mpeg1Decoder* decoder = OpenDecoder(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(decoder, nullptr);
    EnableVideo(decoder, true);
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(PackPlanes(*NextVideoFrame(decoder)));
    const double duration = StreamDuration(decoder);
    EXPECT_DOUBLE_EQ(StreamDuration(decoder), duration);
    while (const Mpeg1Frame* frame = NextVideoFrame(decoder)) frames.push_back(PackPlanes(*frame));
    EXPECT_TRUE(SourceEnded(decoder));
    CloseDecoder(decoder);
    ASSERT_EQ(frames.size(), whole.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], whole.frames[i].planes) << i;
}

TEST(StreamTest, LoopingStartsAgainAtTheFirstFrame) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ClipFolder folder;
    const std::filesystem::path path = MakeClip(folder, "loop", "30", 8, "-bf 2 -g 6");
    const DecodedClip whole = DecodeWithOurs(path);
    ASSERT_EQ(whole.frames.size(), 8u);

    Mpeg1Decoder* decoder = OpenDecoder(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(decoder, nullptr);
    EnableVideo(decoder, true);
    SetLoop(decoder, true);
    for (int i = 0; i < 20; ++i) {
        const Mpeg1Frame* frame = NextVideoFrame(decoder);
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_EQ(PackPlanes(*frame), whole.frames[i % 8].planes) << i;
        EXPECT_NEAR(frame->time, (i % 8) / 30.0, 1e-4) << i;
    }
    CloseDecoder(decoder);
}

TEST(StreamTest, ClipWithoutVideoTimeStampsOrHeadersReadsAsEmpty) {
    ClipFolder folder;
    // Text, random bytes, an empty file and a lone pack header are all no system stream with video.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(100000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    const std::string text = "This is not a video.\n";
    const std::vector<std::vector<std::uint8_t>> files = {
        std::vector<std::uint8_t>(text.begin(), text.end()),
        noise,
        {},
        {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::filesystem::path path = folder.Path("file" + std::to_string(i));
        WriteBytes(path, files[i]);
        const DecodedClip clip = DecodeWithOurs(path);
        EXPECT_TRUE(clip.opened) << i;
        EXPECT_FALSE(clip.headersReady) << i;
        EXPECT_EQ(clip.width, 0) << i;
        EXPECT_EQ(clip.height, 0) << i;
        EXPECT_EQ(clip.rate, 0.0) << i;
        EXPECT_EQ(clip.duration, 0.0) << i;
        EXPECT_TRUE(clip.frames.empty()) << i;
    }
}

TEST(StreamTest, NullHandlesAreHarmless) {
    EXPECT_EQ(OpenDecoder(nullptr), nullptr);
    Mpeg1Decoder* none = nullptr;
    EnableVideo(none, true);
    EnableAudio(none, true);
    SetLoop(none, true);
    EXPECT_FALSE(HeadersReady(none));
    EXPECT_EQ(PictureWidth(none), 0);
    EXPECT_EQ(PictureHeight(none), 0);
    EXPECT_EQ(PictureRate(none), 0.0);
    EXPECT_EQ(StreamDuration(none), 0.0);
    EXPECT_EQ(NextVideoFrame(none), nullptr);
    EXPECT_EQ(NextAudioSamples(none), nullptr);
    EXPECT_EQ(AudioSampleRate(none), 0);
    EXPECT_TRUE(SourceEnded(none));
    CloseDecoder(none);
}

// A file cut short keeps every frame decoded before the cut, and those are the frames the whole
// file gives; the picture cut in half may follow.
TEST(StreamTest, TruncatedFileKeepsTheFramesBeforeTheCut) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ClipFolder folder;
    const std::filesystem::path path = MakeClip(folder, "whole", "30", 30, "-bf 2 -g 12 -q:v 2", true);
    const DecodedClip whole = DecodeWithOurs(path);
    ASSERT_EQ(whole.frames.size(), 30u);
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    for (const double fraction : {0.03, 0.25, 0.5, 0.77, 0.99}) {
        const std::size_t cut = static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction) | 1;
        const std::filesystem::path truncated = folder.Path("cut.mpg");
        WriteBytes(truncated, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        const DecodedClip part = DecodeWithOurs(truncated);
        ASSERT_TRUE(part.headersReady) << fraction;
        EXPECT_LE(part.frames.size(), whole.frames.size()) << fraction;
        // All but the last two (the reference at the cut and the picture cut in half) are whole.
        if (fraction >= 0.25) {
            EXPECT_GE(part.frames.size(), static_cast<std::size_t>(30 * fraction) - 4) << fraction;
        }
        for (std::size_t i = 0; i + 2 < part.frames.size(); ++i)
            EXPECT_EQ(part.frames[i].planes, whole.frames[i].planes) << fraction << " frame " << i;
    }
}

// The loader sizes its frame buffer from the first sequence header: a later header with another
// size (damage, or streams glued together) must not make larger frames.
TEST(StreamTest, SequenceHeaderWithAnotherSizeDoesNotChangeTheFrames) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ClipFolder folder;
    const std::filesystem::path path = MakeClip(folder, "sizes", "30", 24, "-bf 0 -g 6");
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    int headers = 0;
    for (std::size_t i = 0; i + 7 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || bytes[i + 3] != 0xB3 || ++headers != 3) continue;
        bytes[i + 4] = 0x14; // 320 x 240
        bytes[i + 5] = 0x00;
        bytes[i + 6] = 0xF0;
    }
    ASSERT_GE(headers, 4);
    WriteBytes(path, bytes);
    const DecodedClip clip = DecodeWithOurs(path);
    EXPECT_EQ(clip.width, 96);
    EXPECT_EQ(clip.height, 64);
    EXPECT_GE(clip.frames.size(), 12u); // the group after the foreign header is left out
    EXPECT_LT(clip.frames.size(), 24u);
    for (const DecodedFrame& frame : clip.frames) EXPECT_EQ(frame.planes.size(), 96u * 64 * 3 / 2);
}

TEST(StreamTest, FlippedBitsNeitherCrashNorStopEarly) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ClipFolder folder;
    const std::filesystem::path path = MakeClip(folder, "clean", "30", 30, "-bf 2 -g 12 -q:v 3", true);
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> damaged = bytes;
        const int flips = static_cast<int>(seed * 8);
        for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        const std::filesystem::path broken = folder.Path("flipped.mpg");
        WriteBytes(broken, damaged);
        const DecodedClip clip = DecodeWithOurs(broken, 200);
        // Damage may cost pictures, or headers when it hits them, but the decoder gets to the end.
        EXPECT_LE(clip.frames.size(), 40u) << seed;
        for (const DecodedFrame& frame : clip.frames) EXPECT_EQ(frame.planes.size(), 96u * 64 * 3 / 2) << seed;
    }
}

} // namespace
} // namespace vesk::test
