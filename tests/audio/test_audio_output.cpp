// What a player hears when scripts play sounds on entities: the real SDL output captured by the disk
// driver, measured as a signal.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>
#include <string>

#include "scene/SceneLoader.h"
#include "audio/AudioRecords.h"
#include "tests/audio/AudioTestSupport.h"

namespace vesk::audiotest {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::Not;

// Plays generated tones through the game's audio calls, records the output and measures the
// recording. A typical test adds a tone, starts the game, plays and changes sounds, listens for
// some milliseconds after each change, and finishes to get the left and right samples. Each change
// then appears as a new plateau in the signal. Where two sounds play at once they are panned hard
// to opposite sides, so that each side measures one of them.
constexpr float Amplitude = 0.5f; // of every test tone
constexpr float Tolerance = 0.01f;
constexpr Entity Player = 3;

// Gives one frequency per channel, so the vector's size sets the channel count. The looping itself
// comes from the argument passed to PlaySound.
Tone Looped(std::vector<double> frequencies = {1000.0}) {
    Tone tone;
    tone.frequencies = std::move(frequencies);
    return tone;
}

// Inside the range the sides follow (1 - pan) / 2 and (1 + pan) / 2: a pan of 0 gives 0.5 and 0.5,
// and 0.99 gives 0.995 on the right. The 0.005 left over for the other side is expected as plain
// 0.
struct PanCase {
    const char* name;
    int channels;
    float pan;
    float left; // settled peak, as a share of the tone's amplitude
    float right;
};

void PrintTo(const PanCase& c, std::ostream* os) { *os << c.name; }

class PanTest : public AudioGame, public ::testing::WithParamInterface<PanCase> {};

TEST_P(PanTest, PanningSetsTheLevelOfEachSide) {
    const PanCase& c = GetParam();
    // A stereo tone is the same tone on both inputs, so the matrix shows on both outputs.
    const std::string clip = AddTone("tone.wav", Looped(std::vector<double>(c.channels, 1000.0)));
    Start();
    Audio().PlaySound(Player, clip, 1.0f, true, 0);
    Wrapper().SetChannelPanning(Player, clip, c.pan);
    Listen(200);
    const Capture capture = Finish();

    // A side that should be silent has no sound of its own to measure by, so the side expected to
    // sound serves as the reference for both.
    const std::vector<float>& sounding = c.left > 0 ? capture.left : capture.right;
    EXPECT_NEAR(SettledPeak(capture.left, sounding, sampleRate), c.left * Amplitude, Tolerance / 2);
    EXPECT_NEAR(SettledPeak(capture.right, sounding, sampleRate), c.right * Amplitude, Tolerance / 2);
    // The tolerance alone would miss a small leak: at a pan of 0.99 an uncut left side would peak
    // at 0.005 * 0.5 = 0.0025, inside the allowed 0.005. Hence the exact comparison with zero.
    if (c.left == 0) {
        EXPECT_EQ(SettledPeak(capture.left, sounding, sampleRate), 0.0f) << "leaks to the left";
    }
    if (c.right == 0) {
        EXPECT_EQ(SettledPeak(capture.right, sounding, sampleRate), 0.0f) << "leaks to the right";
    }
}

// Pans outside -1 to 1 must act like the nearest end. In the stereo cases both inputs carry the
// same tone, so hard left has to stay at 1.0; mixing in the right input as well would raise it.
INSTANTIATE_TEST_SUITE_P(
    Audio, PanTest,
    ::testing::Values(PanCase{"MonoHardLeft", 1, -1.0f, 1.0f, 0.0f}, PanCase{"MonoCentreSplits", 1, 0.0f, 0.5f, 0.5f},
                      PanCase{"MonoHardRight", 1, 1.0f, 0.0f, 1.0f},
                      PanCase{"MonoNearlyRightCutsTheLeft", 1, 0.99f, 0.0f, 0.995f},
                      PanCase{"MonoBeyondLeftIsLeft", 1, -5.0f, 1.0f, 0.0f},
                      PanCase{"MonoBeyondRightIsRight", 1, 7.0f, 0.0f, 1.0f},
                      PanCase{"StereoHardLeftKeepsOnlyTheLeftInput", 2, -1.0f, 1.0f, 0.0f},
                      PanCase{"StereoCentreHalvesBothInputs", 2, 0.0f, 0.5f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioGame, ASixChannelSoundIgnoresPanning) {
    // Only the front-left input sounds; a hard-right pan would silence it if it were applied.
    const std::string clip = AddTone("surround.wav", Looped({1000.0, 0, 0, 0, 0, 0}));
    Start();
    Audio().PlaySound(Player, clip, 1.0f, true, 0);
    Wrapper().SetChannelPanning(Player, clip, 1.0f);
    Listen(150);
    const Capture capture = Finish();
    // Full amplitude on the left shows that the pan neither moved nor halved the sound.
    EXPECT_NEAR(SettledPeak(capture.left, capture.left, sampleRate), Amplitude, Tolerance);
    EXPECT_EQ(soundtest::Peak(capture.right), 0.0f);
}

// `level` is the product of the two volumes, an unset global volume counting as 1. For
// BothMultiply that is 0.5 * 0.5 = 0.25, a peak of 0.125 in the recording.
struct VolumeCase {
    const char* name;
    float volume;
    float globalVolume; // negative: not set
    float level;
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class VolumeTest : public AudioGame, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumeTest, VolumeScalesTheAmplitude) {
    const VolumeCase& c = GetParam();
    const std::string clip = AddTone("tone.wav", Looped());
    Start();
    ::testing::internal::CaptureStderr();
    // The global volume is set before the play, so a sound started later has to take it on.
    if (c.globalVolume >= 0) Wrapper().SetGlobalVolume(c.globalVolume);
    Audio().PlaySound(Player, clip, c.volume, true, 0);
    const std::string out = ::testing::internal::GetCapturedStderr();
    Listen(150);
    const Capture capture = Finish();

    // A single plateau means the level holds for the whole sound. A sound that was not panned
    // reaches both sides at full level, unlike one panned to 0, which is halved on each.
    EXPECT_THAT(Plateaus(capture.left, sampleRate), ElementsAre(FloatNear(c.level * Amplitude, Tolerance)));
    EXPECT_THAT(Plateaus(capture.right, sampleRate), ElementsAre(FloatNear(c.level * Amplitude, Tolerance)));
    if (c.globalVolume >= 0) {
        EXPECT_THAT(out, HasSubstr("[FMODWrapper] Set global volume to " + ::testing::PrintToString(c.globalVolume) + "\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Audio, VolumeTest,
                         ::testing::Values(VolumeCase{"Full", 1.0f, -1, 1.0f}, VolumeCase{"Quarter", 0.25f, -1, 0.25f},
                                           VolumeCase{"GlobalHalf", 1.0f, 0.5f, 0.5f},
                                           VolumeCase{"BothMultiply", 0.5f, 0.5f, 0.25f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioGame, GlobalVolumeBeforeInitWritesNothing) {
    ::testing::internal::CaptureStderr();
    // Start has not been called in this test, so the wrapper is still uninitialised.
    Wrapper().SetGlobalVolume(0.5f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(AudioGame, AStoppedChannelGoesSilent) {
    const std::string clip = AddTone("tone.wav", Looped());
    Start();
    Audio().PlaySound(Player, clip, 1.0f, true, 0);
    Listen(150);
    ::testing::internal::CaptureStderr();
    Audio().StopClipForEntity(Player, clip);
    const std::string out = ::testing::internal::GetCapturedStderr();
    Listen(200);
    const Capture capture = Finish();

    // The 3 at the end is the number of the Player entity.
    EXPECT_EQ(out, "Stopped sound: " + clip + "_3\n");
    EXPECT_FALSE(World().HasComponent<AudioSource>(Player));
    EXPECT_TRUE(Wrapper().channels.empty());
    // Two plateaus, the tone and then silence: the sound stops once and does not come back.
    EXPECT_THAT(Plateaus(capture.left, sampleRate), ElementsAre(FloatNear(Amplitude, Tolerance), 0.0f));
    const soundtest::Span span = soundtest::ActiveSpan(capture.left);
    ASSERT_TRUE(span.found);
    // Asks for at least 100 of the 200 ms listened after the stop, which leaves room for audio
    // that was already on its way to the output.
    EXPECT_GE(capture.left.size() - span.last, static_cast<std::size_t>(sampleRate / 10)) << "silent after the stop";
}

// The same clip plays on two entities, one on each side. After the stop the left falls silent,
// while the right must remain one unbroken plateau.
TEST_F(AudioGame, StoppingOneEntitysClipLeavesTheOtherEntityPlayingIt) {
    const std::string clip = AddTone("tone.wav", Looped());
    Start();
    Audio().PlaySound(1, clip, 1.0f, true, 0);
    Wrapper().SetChannelPanning(1, clip, -1.0f);
    Audio().PlaySound(2, clip, 1.0f, true, 0);
    Wrapper().SetChannelPanning(2, clip, 1.0f);
    EXPECT_TRUE(HasChannel(1, clip));
    EXPECT_TRUE(HasChannel(2, clip));
    Listen(150);
    Audio().StopClipForEntity(1, clip);
    Listen(150);
    const Capture capture = Finish();

    EXPECT_THAT(Plateaus(capture.left, sampleRate), ElementsAre(FloatNear(Amplitude, Tolerance), 0.0f));
    EXPECT_THAT(Plateaus(capture.right, sampleRate), ElementsAre(FloatNear(Amplitude, Tolerance)));
}

struct LengthCase {
    const char* name;
    bool loop;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthTest : public AudioGame, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, ALoopingClipSoundsPastItsLengthAndAOneShotEnds) {
    Tone tone;
    tone.seconds = 0.05;
    const std::string clip = AddTone("blip.wav", tone);
    Start();
    Audio().PlaySound(Player, clip, 1.0f, GetParam().loop, 0);
    Listen(300);
    // The game's step is what drops ended channels, so it has to run before the channel is looked
    // up.
    Step();
    const bool known = HasChannel(Player, clip);
    const Capture capture = Finish();

    const soundtest::Span span = soundtest::ActiveSpan(capture.left);
    ASSERT_TRUE(span.found);
    // At 48000 frames a second the 0.05 s clip is 2400 frames. The loop must then sound for 9600
    // frames, 200 of the 300 ms listened, which a single pass could not reach.
    const std::size_t clipFrames = static_cast<std::size_t>(tone.seconds * sampleRate);
    if (GetParam().loop) {
        EXPECT_GE(span.Length(), 4 * clipFrames) << "a loop keeps sounding";
        // The limit is one millisecond of quiet, long enough for the zero crossings of the tone
        // itself but not for a pause between two passes.
        EXPECT_LT(soundtest::LongestQuietRun(capture.left), static_cast<std::size_t>(sampleRate / 1000))
            << "no gap where the loop turns round";
        EXPECT_TRUE(known);
    } else {
        // The slack of 50 frames covers the edges of the tone, where samples close to zero may not
        // count as sound.
        EXPECT_NEAR(static_cast<double>(span.Length()), static_cast<double>(clipFrames), 50.0);
        EXPECT_FALSE(known) << "the step forgets a channel that ended";
        EXPECT_TRUE(World().HasComponent<AudioSource>(Player)) << "the source does not follow the channel's end";
    }
}

INSTANTIATE_TEST_SUITE_P(Audio, LengthTest, ::testing::Values(LengthCase{"Looping", true}, LengthCase{"OneShot", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioGame, PauseAllSilencesEveryChannelAndResumeAllBringsThemBack) {
    const std::string music = AddTone("music.wav", Looped({500.0}));
    const std::string hum = AddTone("hum.wav", Looped({1000.0}));
    Start();
    Audio().PlaySound(1, music, 1.0f, true, 0);
    Wrapper().SetChannelPanning(1, music, -1.0f);
    Audio().PlaySound(2, hum, 1.0f, true, 0);
    Wrapper().SetChannelPanning(2, hum, 1.0f);
    Listen(150);
    Wrapper().PauseAll();
    Listen(150);
    Step(); // pausing keeps the channels
    EXPECT_TRUE(HasChannel(1, music));
    Wrapper().ResumeAll();
    Listen(150);
    const Capture capture = Finish();

    // Both sides must show the same three stages, which proves that the pause and the resume
    // reached both entities and that each came back at its former level.
    for (const std::vector<float>* side : {&capture.left, &capture.right})
        EXPECT_THAT(Plateaus(*side, sampleRate),
                    ElementsAre(FloatNear(Amplitude, Tolerance), 0.0f, FloatNear(Amplitude, Tolerance)));
}

TEST_F(AudioGame, DuckingLowersEveryOtherChannelAndRestoringBringsItsVolumeBack) {
    const std::string music = AddTone("music.wav", Looped({500.0}));
    const std::string voice = AddTone("voice.wav", Looped({1000.0}));
    Start();
    constexpr Entity Jukebox = 1, Speaker = 2;
    // The starting volume of 0.8 tells setting from scaling. Ducking to 0.2 must give a peak of
    // 0.2 * 0.5 = 0.1; multiplying the two volumes would give 0.08, outside the tolerance.
    Audio().PlaySound(Jukebox, music, 0.8f, true, 0);
    Wrapper().SetChannelPanning(Jukebox, music, -1.0f);
    Listen(150);
    // The voice starts after the first stretch of listening. The silence before it on the right is
    // not counted as a plateau, so one is expected there.
    Audio().PlaySound(Speaker, voice, 1.0f, true, 0);
    Wrapper().SetChannelPanning(Speaker, voice, 1.0f);
    ::testing::internal::CaptureStderr();
    Audio().DuckAllExcept(Speaker, voice, 0.2f);
    const std::string ducked = ::testing::internal::GetCapturedStderr();
    Listen(150);
    ::testing::internal::CaptureStderr();
    Audio().RestoreAllVolumes();
    const std::string restored = ::testing::internal::GetCapturedStderr();
    Listen(150);
    const Capture capture = Finish();

    EXPECT_EQ(ducked, "[Duck] Volume lowered for Entity: 1 | Clip: " + music + "\n");
    EXPECT_EQ(restored, "[Restore] Volume restored: Entity 1 | Clip " + music + " -> 0.8\n");
    // Restoring uses up the saved volumes, so none are left behind for a later restore.
    EXPECT_TRUE(Wrapper().savedVolumes.empty());
    EXPECT_THAT(Plateaus(capture.left, sampleRate),
                ElementsAre(FloatNear(0.8f * Amplitude, Tolerance), FloatNear(0.2f * Amplitude, Tolerance),
                            FloatNear(0.8f * Amplitude, Tolerance)));
    EXPECT_THAT(Plateaus(capture.right, sampleRate), ElementsAre(FloatNear(Amplitude, Tolerance)))
        << "the voice is not ducked";
}

// Stored scenes may set "isPlaying"; sounds start only from scripts.
TEST_F(AudioGame, AnAudioSourceLoadedPlayingStartsNothing) {
    const std::string clip = AddTone("music.wav", Looped());
    Start();
    const std::string scene = "../Assets/source.scene";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the scene is loaded.
    std::ofstream(scene) << R"({"Entities":[{"Components":{"AudioSource":{"audioClipUUID":")" << clip
                         << R"(","isPlaying":true,"isLooping":true}}}]})";
    LoadSceneFile(scene, game->Store());
    ASSERT_TRUE(World().HasComponent<AudioSource>(0));
    // Ten steps spread over about 150 ms give a source marked as playing repeated chances to
    // start, if anything in the step acted on that mark.
    for (int i = 0; i < 10; ++i) {
        Step();
        Listen(15);
    }
    EXPECT_TRUE(Wrapper().channels.empty());
    const Capture capture = Finish();
    // Exact zero, because even a faint sound would mean that something had started.
    EXPECT_EQ(soundtest::Peak(capture.left), 0.0f);
    EXPECT_EQ(soundtest::Peak(capture.right), 0.0f);
}

} // namespace
} // namespace vesk::audiotest
