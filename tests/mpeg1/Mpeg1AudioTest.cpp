// Layer II audio of stream 0xC0 against ffmpeg's decode of the same clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/mpeg1/Mpeg1TestSupport.h"

namespace vesk::test {
namespace {

struct AudioCase {
    const char* name;
    int sampleRate;
    int channels;
    const char* bitrate; // chooses the bit-allocation table: by sample rate and bit rate per channel
};

std::ostream& operator<<(std::ostream& out, const AudioCase& c) { return out << c.name; }

const AudioCase AudioCases[] = {
    {"Stereo44100At192k", 44100, 2, "192k"}, // 96 kbit/s per channel at 44.1 kHz: 30 subbands
    {"Mono44100At64k", 44100, 1, "64k"},     // 64 kbit/s: 27 subbands
    {"Stereo48000At64k", 48000, 2, "64k"},   // 32 kbit/s per channel at 48 kHz: 8 subbands
    {"Stereo32000At64k", 32000, 2, "64k"},   // 32 kbit/s per channel at 32 kHz: 12 subbands
    {"Stereo48000At256k", 48000, 2, "256k"}, // 128 kbit/s per channel at 48 kHz: 27 subbands
};

class AudioDecodeTest : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioDecodeTest, SamplesMatchFfmpegDecode) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const AudioCase& c = GetParam();
    ClipFolder folder;
    const std::filesystem::path clip = folder.Path("audio.mpg");
    const std::string rate = std::to_string(c.sampleRate);
    // Two tones, so both the low and the middle subbands carry signal.
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + rate + " -f lavfi -i sine=frequency=3100:sample_rate=" +
                          rate + " -f lavfi -i testsrc2=size=64x48:rate=30 -filter_complex [0][1]amix=inputs=2[a] -map [a] -map 2 "
                          "-t 1 -c:v mpeg1video -c:a mp2 -ac " + std::to_string(c.channels) + " -b:a " + c.bitrate +
                          " -f mpeg " + clip.string()));
    // ffmpeg's float decoder is the accurate reference (its fixed-point one rounds to 16 bits).
    const std::filesystem::path raw = folder.Path("audio.pcm");
    ASSERT_TRUE(RunFfmpeg("-c:a mp2float -i " + clip.string() + " -f f32le -acodec pcm_f32le " + raw.string()));
    const std::vector<std::uint8_t> bytes = ReadBytes(raw);
    std::vector<float> reference(bytes.size() / 4);
    std::memcpy(reference.data(), bytes.data(), reference.size() * 4);

    Mpeg1Decoder* decoder = OpenDecoder(std::fopen(clip.c_str(), "rb"));
    ASSERT_NE(decoder, nullptr);
    EnableVideo(decoder, false);
    EXPECT_EQ(AudioSampleRate(decoder), c.sampleRate);
    EXPECT_EQ(AudioChannels(decoder), c.channels);
    std::vector<float> ours;
    // Times count from the first video frame; the sound may start a little before it.
    double expectedTime = 0.0;
    double tolerance = 0.05;
    while (const Mpeg1Samples* samples = NextAudioSamples(decoder)) {
        EXPECT_EQ(samples->channels, c.channels);
        EXPECT_EQ(samples->count, 1152);
        EXPECT_NEAR(samples->time, expectedTime, tolerance);
        expectedTime = samples->time + 1152.0 / c.sampleRate;
        tolerance = 1e-3;
        ours.insert(ours.end(), samples->interleaved, samples->interleaved + samples->count * samples->channels);
    }
    EXPECT_TRUE(SourceEnded(decoder));
    CloseDecoder(decoder);

    ASSERT_EQ(ours.size(), reference.size());
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        error += static_cast<double>(ours[i] - reference[i]) * (ours[i] - reference[i]);
    }
    ASSERT_GT(signal, 0.0);
    const double snr = error > 0.0 ? 10.0 * std::log10(signal / error) : 200.0;
    std::printf("[mpeg1] %s: %zu samples, SNR %.1f dB\n", c.name, ours.size(), snr);
    EXPECT_GE(snr, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Clips, AudioDecodeTest, ::testing::ValuesIn(AudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk::test
