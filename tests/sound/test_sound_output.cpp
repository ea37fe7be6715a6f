// What a player hears: the real SDL output, captured by the disk driver, measured as a signal.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "audio/sound/SoundLayer.h"
#include "tests/sound/SoundTestSupport.h"

namespace vesk::soundtest {
namespace {

// Plays tones through the real output path and judges the recorded signal, not the state of the
// layer. A test loads a tone, starts it, lets some milliseconds pass with Listen and then calls
// Finish, which yields the left and right samples to measure. Checks that need a live channel
// therefore come before Finish, and measurements after it. Output timing is not exact, so most
// durations are compared with generous margins, while levels and frequencies are held to tight
// ones.
constexpr float Amplitude = 0.5f; // of every test tone
// One percent of the tone's amplitude.
constexpr float LevelTolerance = 0.005f;

// One setting of matrix, channel volume and master volume with the level it must give. The three
// factors multiply: 0.5 * 0.5 * 0.5 gives a share of 0.125, which is a peak of 0.0625 for a tone
// of amplitude 0.5.
struct LevelCase {
    const char* name;
    std::optional<std::vector<float>> matrix; // 2 x 1 for the mono tone; none: the default
    float volume;
    float masterVolume;
    float left; // expected peak, as a share of the tone's amplitude
    float right;
};

class LevelTest : public CaptureTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, MatrixVolumeAndMasterSetTheLevelOfEachSide) {
    const LevelCase& level = GetParam();
    ChannelGroup master;
    ASSERT_EQ(SoundSystemGetMasterChannelGroup(system, master), SoundResult::Ok);
    ASSERT_EQ(ChannelGroupSetVolume(master, level.masterVolume), SoundResult::Ok);
    // Matrix and volume are handed over as part of the start. Set on a sounding channel, they
    // would leave some of the default level in the recording, and the peak would pick that up.
    Play(Load("tone.wav", Tone{}), ChannelLoopNormal | Channel2D, [&level](Channel channel) {
        // Without a matrix the channel keeps its default, which sends a mono sound to both sides
        // at full level.
        if (level.matrix) {
            ASSERT_EQ(ChannelSetMixMatrix(channel, level.matrix->data(), 2, 1, 0), SoundResult::Ok);
        }
        ASSERT_EQ(ChannelSetVolume(channel, level.volume), SoundResult::Ok);
    });
    Listen(150);
    const Capture capture = Finish();

    EXPECT_NEAR(Peak(capture.left), level.left * Amplitude, LevelTolerance);
    EXPECT_NEAR(Peak(capture.right), level.right * Amplitude, LevelTolerance);
    // Stricter than the tolerance above, which would let a leak of up to 0.005 pass.
    if (level.right == 0) {
        EXPECT_EQ(Peak(capture.right), 0.0f) << "a hard-left channel leaks to the right";
    }
}

// Matrices as the engine builds them from a pan: left = (1 - pan) / 2, right = (pan + 1) / 2.
INSTANTIATE_TEST_SUITE_P(
    Sound, LevelTest,
    ::testing::Values(LevelCase{"DefaultMonoToBothSides", std::nullopt, 1, 1, 1, 1},
                      LevelCase{"HardLeft", std::vector<float>{1, 0}, 1, 1, 1, 0},
                      LevelCase{"PanCentreSplits", std::vector<float>{0.5f, 0.5f}, 1, 1, 0.5f, 0.5f},
                      LevelCase{"HardRight", std::vector<float>{0, 1}, 1, 1, 0, 1},
                      LevelCase{"VolumeScales", std::nullopt, 0.25f, 1, 0.25f, 0.25f},
                      LevelCase{"MasterScales", std::nullopt, 1, 0.5f, 0.5f, 0.5f},
                      LevelCase{"BothMultiply", std::vector<float>{0.5f, 0.5f}, 0.5f, 0.5f, 0.125f, 0.125f}),
    [](const auto& info) { return std::string(info.param.name); });

using SoundOutput = CaptureTest;

TEST_F(SoundOutput, StereoSoundKeepsLeftOnLeftAndRightOnRight) {
    Tone tone;
    // Both sides have the same peak, so only the different frequencies can reveal swapped or mixed
    // sides.
    tone.frequencies = {500.0, 1500.0};
    Play(Load("stereo.wav", tone), ChannelLoopNormal | Channel2D);
    Listen(150);
    const Capture capture = Finish();

    EXPECT_NEAR(Peak(capture.left), Amplitude, LevelTolerance);
    EXPECT_NEAR(Peak(capture.right), Amplitude, LevelTolerance);
    EXPECT_NEAR(Frequency(capture.left, sampleRate), 500.0, 1.0);
    EXPECT_NEAR(Frequency(capture.right, sampleRate), 1500.0, 1.0);
}

TEST_F(SoundOutput, StereoPannedHardLeftSilencesTheRightInput) {
    Tone tone;
    tone.frequencies = {500.0, 1500.0};
    Play(Load("stereo.wav", tone), ChannelLoopNormal | Channel2D, [](Channel channel) {
        // One row per output, one column per input: left = 1 * left + 0 * right, right = 0. The
        // right input of 1500 Hz reaches neither side.
        const float hardLeft[] = {1, 0, 0, 0};
        ASSERT_EQ(ChannelSetMixMatrix(channel, hardLeft, 2, 2, 0), SoundResult::Ok);
    });
    Listen(150);
    const Capture capture = Finish();

    EXPECT_NEAR(Frequency(capture.left, sampleRate), 500.0, 1.0);
    EXPECT_EQ(Peak(capture.right), 0.0f);
}

TEST_F(SoundOutput, LoopingClipKeepsSoundingPastItsLength) {
    const Sound sound = Load("short.wav", Tone{}); // 0.05 s
    const Channel channel = Play(sound, ChannelLoopNormal);
    ASSERT_EQ(ChannelSetMode(channel, Channel2D), SoundResult::Ok); // leaves the loop as it is
    // Five times the clip's 50 ms, so the tone can only last this long by looping.
    Listen(250);
    bool playing = false;
    ASSERT_EQ(ChannelIsPlaying(channel, playing), SoundResult::Ok);
    EXPECT_TRUE(playing);
    const Capture capture = Finish();

    const std::size_t clipFrames = static_cast<std::size_t>(0.05 * sampleRate);
    // Asks for three lengths out of about five, which leaves room for the delay of the output.
    EXPECT_GT(ActiveSpan(capture.left).Length(), 3 * clipFrames);
    // One quiet sample is allowed, because each pass of the sine starts at 0.
    EXPECT_LE(LongestQuietRun(capture.left), 1u) << "the loop seam drops samples";
}

TEST_F(SoundOutput, OneShotEndsAfterItsLengthAndIsReported) {
    struct Ended {
        int count = 0;
        Channel channel;
        ChannelEndReason reason{};
    } ended;
    // The lambda captures nothing, so it can serve as a plain callback; the record reaches it
    // through the user pointer.
    ASSERT_EQ(SoundSystemSetChannelEndCallback(
                  system,
                  [](Channel channel, ChannelEndReason reason, void* user) {
                      auto& seen = *static_cast<Ended*>(user);
                      ++seen.count;
                      seen.channel = channel;
                      seen.reason = reason;
                  },
                  &ended),
              SoundResult::Ok);
    const Channel channel = Play(Load("short.wav", Tone{}));
    // Waits without calling the update, so the channel has ended but its report is still pending.
    ASSERT_TRUE(WaitUntilEnded(channel));
    EXPECT_EQ(ended.count, 0) << "ends are reported by the update, on the caller's thread";
    ASSERT_EQ(SoundSystemUpdate(system), SoundResult::Ok);
    EXPECT_EQ(ended.count, 1);
    EXPECT_EQ(ended.channel.id, channel.id);
    EXPECT_EQ(ended.reason, ChannelEndReason::ReachedEnd);
    // A second update must not report the same end again.
    ASSERT_EQ(SoundSystemUpdate(system), SoundResult::Ok);
    EXPECT_EQ(ended.count, 1);
    const Capture capture = Finish();

    // A sine from phase 0: the first sample is 0, every other one is heard.
    const std::size_t clipFrames = static_cast<std::size_t>(0.05 * sampleRate);
    EXPECT_EQ(ActiveSpan(capture.left).Length(), clipFrames - 1);
}

TEST_F(SoundOutput, StoppedChannelGoesSilent) {
    const Channel channel = Play(Load("tone.wav", Tone{}), ChannelLoopNormal | Channel2D);
    Listen(100);
    ASSERT_EQ(ChannelStop(channel), SoundResult::Ok);
    // Starts as true, so the check below proves that the refused call still writes false.
    bool playing = true;
    EXPECT_EQ(ChannelIsPlaying(channel, playing), SoundResult::InvalidHandle);
    EXPECT_FALSE(playing);
    Listen(150);
    const Capture capture = Finish();

    const Span span = ActiveSpan(capture.left);
    ASSERT_TRUE(span.found);
    // Half of the 100 ms played must be heard; the next check asks for at least 50 ms of silence
    // at the end, out of the 150 ms after the stop.
    EXPECT_GT(span.Length(), static_cast<std::size_t>(0.05 * sampleRate));
    EXPECT_GT(capture.left.size() - span.last, static_cast<std::size_t>(0.05 * sampleRate))
        << "the stopped tone was still heard until the end";
}

TEST_F(SoundOutput, PauseSilencesAndResumeBringsItBack) {
    const Channel channel = Play(Load("tone.wav", Tone{}), ChannelLoopNormal | Channel2D);
    Listen(100);
    ASSERT_EQ(ChannelSetPaused(channel, true), SoundResult::Ok);
    // Both start with the opposite of the expected answer, so a getter that writes nothing fails
    // the test.
    bool playing = false, paused = false;
    ASSERT_EQ(ChannelIsPlaying(channel, playing), SoundResult::Ok);
    EXPECT_TRUE(playing) << "a paused channel still plays";
    ASSERT_EQ(ChannelGetPaused(channel, paused), SoundResult::Ok);
    EXPECT_TRUE(paused);
    Listen(150);
    ASSERT_EQ(ChannelSetPaused(channel, false), SoundResult::Ok);
    Listen(100);
    const Capture capture = Finish();

    // The pause lasts 150 ms, and 100 ms of unbroken silence are enough to prove it.
    EXPECT_GT(LongestQuietRun(capture.left), static_cast<std::size_t>(0.1 * sampleRate));
    EXPECT_NEAR(Peak(capture.left), Amplitude, LevelTolerance);
    const Span span = ActiveSpan(capture.left);
    // Sound, pause and sound again cover about 350 ms from first to last sample. Without the
    // resume the span would be only about 100 ms.
    EXPECT_GT(span.Length(), static_cast<std::size_t>(0.3 * sampleRate))
        << "nothing was heard after resuming";
}

struct PitchCase {
    const char* name;
    int fileRate;
    double frequency;
    bool madeBySox; // Ogg Vorbis from sox, else a float WAV from libsndfile
};

class PitchTest : public CaptureTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(PitchTest, SoundAtAnotherRatePlaysAtItsOwnPitch) {
    const PitchCase& pitch = GetParam();
    // With equal rates nothing would be converted and the test would prove nothing.
    ASSERT_NE(pitch.fileRate, sampleRate);
    Sound sound;
    if (pitch.madeBySox) {
        const std::string path = folder.Path("tone.ogg");
        ASSERT_TRUE(RunCommand("sox -q -D -n -r " + std::to_string(pitch.fileRate) + " -c 1 " + path +
                               " synth 0.3 sine " + std::to_string(pitch.frequency) + " vol 0.5"));
        ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    } else {
        Tone tone;
        tone.sampleRate = pitch.fileRate;
        tone.seconds = 0.3;
        tone.frequencies = {pitch.frequency};
        sound = Load("tone.wav", tone);
    }
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(sound, format), SoundResult::Ok);
    // The format reports the rate of the file, not that of the output.
    EXPECT_EQ(format.sampleRate, pitch.fileRate);
    Play(sound, ChannelLoopNormal | Channel2D);
    // Shorter than the 0.3 s clip, to keep the loop seam out of the measurement: 441 Hz makes
    // 132.3 cycles in that time, so the wave does not join smoothly there.
    Listen(150);
    const Capture capture = Finish();

    // 0.2 percent, or 2 Hz at 1000 Hz. A 44100 Hz file played unconverted at 48000 Hz would sound
    // at about 1088 Hz, far outside.
    EXPECT_NEAR(Frequency(capture.left, sampleRate), pitch.frequency, pitch.frequency * 0.002);
}

INSTANTIATE_TEST_SUITE_P(Sound, PitchTest,
                         ::testing::Values(PitchCase{"Wav44100", 44100, 1000.0, false},
                                           PitchCase{"Wav22050", 22050, 441.0, false},
                                           PitchCase{"OggVorbis22050", 22050, 441.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk::soundtest
