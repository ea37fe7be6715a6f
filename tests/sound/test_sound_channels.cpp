// Channel handles and their lifetime, voice stealing, the listener, and the silent fallback output.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/sound/SoundLayer.h"
#include "tests/sound/SoundTestSupport.h"

namespace vesk::soundtest {
namespace {

// Checks channel handles on a system with no device, where sound time passes when a test calls
// Mix, so the moment a voice ends is under the test's control. The fixture registers Record with a
// pointer to its own log; each reported end adds one entry to both vectors, so the same index in
// each describes the same end. Play and Mix drive the voices, and the tests then compare old
// handles, the log and the result codes. The last two tests build their own system: one stays
// uninitialised, the other opens an output whose clock runs by itself.
struct EndLog {
    std::vector<Channel> channels;
    std::vector<ChannelEndReason> reasons;

    // Static, so it can be passed as a plain callback; the log travels through the user pointer,
    // which must point to an EndLog that outlives the registration.
    static void Record(Channel channel, ChannelEndReason reason, void* user) {
        auto& log = *static_cast<EndLog*>(user);
        log.channels.push_back(channel);
        log.reasons.push_back(reason);
    }
};

// Drops the result code: a refused handle gives false just as an ended channel does, so callers
// can't tell the two apart here.
bool IsPlaying(Channel channel) {
    bool playing = false;
    ChannelIsPlaying(channel, playing);
    return playing;
}

class SoundChannels : public ::testing::Test {
protected:
    // The order matters: a sound can't be created before the system is initialised, and the
    // callback is in place before a test can start a channel. If an assertion fails here, gtest
    // skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
        ASSERT_EQ(SoundSystemInitializeManual(system, SoundMaxChannels, 48000), SoundResult::Ok);
        ASSERT_EQ(SoundSystemSetChannelEndCallback(system, EndLog::Record, &ended), SoundResult::Ok);
        // The default tone is mono and 0.05 s long, which is 2400 frames at 48000 Hz.
        WriteTone(folder.Path("tone.wav"), Tone{});
        ASSERT_EQ(SoundSystemCreateSound(system, folder.Path("tone.wav").c_str(), sound), SoundResult::Ok);
    }
    // The result is ignored because a test may already have released the system and left an empty
    // handle here.
    void TearDown() override { SoundSystemRelease(system); }

    // Uses EXPECT because ASSERT can't be used in a function that returns a value. The loop mode
    // is set after the start, which is early enough: no frame is mixed between the two calls.
    Channel Play(bool loop) {
        Channel channel;
        EXPECT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
        EXPECT_EQ(ChannelSetMode(channel, loop ? ChannelLoopNormal : ChannelLoopOff), SoundResult::Ok);
        return channel;
    }
    // Advances the voices and throws the samples away. The buffer holds two floats per frame, left
    // and right, so 4800 frames need 9600 floats and pass 0.1 s.
    void Mix(int frames) {
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        ASSERT_EQ(SoundSystemMix(system, out.data(), frames), SoundResult::Ok);
    }

    TempFolder folder;
    SoundSystem system;
    Sound sound;
    // The system keeps a pointer to this log, so it must stay a fixture member, which lives until
    // after TearDown.
    EndLog ended;
};

TEST_F(SoundChannels, WithEveryVoiceBusyTheOldestIsStolen) {
    std::vector<Channel> channels;
    // Looping channels can't end by themselves, so every voice is still busy when the next one is
    // asked for.
    for (int i = 0; i < SoundMaxChannels; ++i)
        channels.push_back(Play(true));
    // One more than there are voices: this call succeeds only by taking a voice from another
    // channel.
    const Channel newest = Play(true);

    EXPECT_FALSE(IsPlaying(channels[0]));
    // The voice itself plays on for the newest channel, but the old handle must not be able to
    // change its volume.
    EXPECT_EQ(ChannelSetVolume(channels[0], 0.5f), SoundResult::InvalidHandle);
    EXPECT_TRUE(IsPlaying(newest));
    // Starts at 1 because channel 0 was the one taken; the others must be untouched.
    for (int i = 1; i < SoundMaxChannels; ++i)
        EXPECT_TRUE(IsPlaying(channels[i])) << i;
    // The report has arrived although neither the update nor the mix was called, so the play call
    // that steals a voice delivers it. ASSERT guards the indexing below.
    ASSERT_EQ(ended.channels.size(), 1u);
    EXPECT_EQ(ended.channels[0].id, channels[0].id);
    EXPECT_EQ(ended.reasons[0], ChannelEndReason::Stolen);
}

TEST_F(SoundChannels, AVoiceThatEndedIsTakenBeforeAPlayingOne) {
    std::vector<Channel> channels;
    // Leaves one voice free for the one-shot, so that all voices are taken once it starts.
    for (int i = 0; i < SoundMaxChannels - 1; ++i)
        channels.push_back(Play(true));
    // Started last, so it is the youngest. A choice by age alone would take channels[0] instead,
    // which the end of the test rules out.
    const Channel oneShot = Play(false);
    // 4800 frames are twice the 2400 of the clip, so the end is passed with room to spare.
    Mix(4800); // the 0.05 s one-shot ends, nothing has been reported yet
    EXPECT_FALSE(IsPlaying(oneShot));
    EXPECT_TRUE(ended.channels.empty());

    // Taking over the ended voice also delivers its pending report, with the reason it really
    // ended and not as stolen.
    Play(true);
    ASSERT_EQ(ended.channels.size(), 1u);
    EXPECT_EQ(ended.channels[0].id, oneShot.id);
    EXPECT_EQ(ended.reasons[0], ChannelEndReason::ReachedEnd);
    EXPECT_TRUE(IsPlaying(channels[0]));
}

TEST_F(SoundChannels, EndedStoppedAndReleasedHandlesAreRefused) {
    const Channel stopped = Play(true);
    ASSERT_EQ(ChannelStop(stopped), SoundResult::Ok);
    // Gives the voice a new owner before the old handle is tried, so a handle that only named the
    // voice would reach the wrong channel.
    const Channel reused = Play(true); // takes the same voice
    float volume = 1;
    EXPECT_EQ(ChannelGetVolume(stopped, volume), SoundResult::InvalidHandle);
    EXPECT_EQ(ChannelStop(stopped), SoundResult::InvalidHandle);
    EXPECT_TRUE(IsPlaying(reused)) << "a stale handle must not reach the voice's new channel";

    // An empty handle and a made-up number must both be refused by a result code, like a handle
    // that was once valid.
    EXPECT_EQ(ChannelSetPaused(Channel{}, true), SoundResult::InvalidHandle);
    EXPECT_EQ(ChannelSetMode(Channel{0x0123456789ABCDEFull}, Channel2D), SoundResult::InvalidHandle);
    SoundFormat format;
    EXPECT_EQ(SoundGetFormat(Sound{}, format), SoundResult::InvalidHandle);
    EXPECT_TRUE(ended.channels.empty()) << "a stop asked for is not reported as an end";

    // The sound goes while a channel still plays it, so the release has to end that channel too.
    ASSERT_EQ(SoundRelease(sound), SoundResult::Ok);
    EXPECT_FALSE(IsPlaying(reused)) << "releasing a sound stops its channels";
    Channel channel;
    EXPECT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::InvalidHandle);
    // A refused play leaves the caller with the empty handle, not with one that looks usable.
    EXPECT_EQ(channel.id, 0u);
}

TEST_F(SoundChannels, ChannelKnowsItsSoundVolumeAndMode) {
    const Channel channel = Play(false);
    Sound current;
    ASSERT_EQ(ChannelGetCurrentSound(channel, current), SoundResult::Ok);
    EXPECT_EQ(current.id, sound.id);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(current, format), SoundResult::Ok);
    // The default tone has one frequency, and each frequency makes one channel in the file.
    EXPECT_EQ(format.channels, 1);

    float volume = 0;
    ASSERT_EQ(ChannelGetVolume(channel, volume), SoundResult::Ok);
    EXPECT_EQ(volume, 1.0f);
    ASSERT_EQ(ChannelSetVolume(channel, 0.3f), SoundResult::Ok);
    ASSERT_EQ(ChannelGetVolume(channel, volume), SoundResult::Ok);
    // No mix runs between set and get, so the getter returns the value asked for and not a level
    // still gliding towards it. Exact comparison works because the same float is stored and read
    // back.
    EXPECT_EQ(volume, 0.3f);

    // The two loop flags contradict each other, so the pair is refused instead of one of them
    // winning.
    EXPECT_EQ(ChannelSetMode(channel, ChannelLoopOff | ChannelLoopNormal), SoundResult::InvalidParameter);
    const float matrix[] = {1, 0};
    // The arguments are outputs, then inputs. Three outputs would need three values and the array
    // holds two, so the refusal must come before the values are read.
    EXPECT_EQ(ChannelSetMixMatrix(channel, matrix, 3, 1, 0), SoundResult::InvalidParameter);
    EXPECT_EQ(ChannelSetMixMatrix(channel, matrix, 2, 1, 0), SoundResult::Ok);
}

// A sudden volume jump on a sounding channel clicks; the change glides over a few milliseconds.
TEST_F(SoundChannels, VolumeChangeOnASoundingChannelGlides) {
    // One second of a constant 0.5 makes each output sample equal to 0.5 times the gain, so the
    // glide can be read directly from the samples. The two blocks take 1024 of the 48000 frames,
    // so the end of the clip stays out of the picture.
    WriteSamples(folder.Path("level.wav"), 48000, 1, std::vector<float>(48000, 0.5f));
    Sound level;
    ASSERT_EQ(SoundSystemCreateSound(system, folder.Path("level.wav").c_str(), level), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(SoundSystemPlaySound(system, level, false, channel), SoundResult::Ok);
    std::vector<float> out(2 * 512);
    ASSERT_EQ(SoundSystemMix(system, out.data(), 512), SoundResult::Ok);
    EXPECT_EQ(out[0], 0.5f) << "a new channel starts at its level at once";
    ASSERT_EQ(ChannelSetVolume(channel, 0.0f), SoundResult::Ok);
    ASSERT_EQ(SoundSystemMix(system, out.data(), 512), SoundResult::Ok);

    // The last level of the first block, so the step across the block border is checked too.
    float previous = 0.5f;
    for (int i = 0; i < 512; ++i) {
        // Allows a drop of 0.0625 per frame, so going from 0.5 to 0 takes at least 8 frames. The
        // tiny extra term covers float rounding. Index 2 * i picks the left side.
        EXPECT_LE(previous - out[2 * i], 0.5f / 8 + 1e-6f) << "jump at frame " << i;
        previous = out[2 * i];
    }
    // With the next check: the first frame has already moved but has not reached silence.
    EXPECT_LT(out[0], 0.5f);
    EXPECT_GT(out[0], 0.0f);
    // Frame 200 at 48000 Hz is about 4.2 ms after the change; by then the gain must be exactly
    // zero.
    EXPECT_EQ(out[2 * 200], 0.0f) << "the glide lasts a few milliseconds, no more";
}

TEST_F(SoundChannels, ReleasedSystemRefusesItsHandles) {
    const Channel channel = Play(true);
    ChannelGroup master;
    // Fetched while the system is alive, so that the release has a group handle to invalidate as
    // well.
    ASSERT_EQ(SoundSystemGetMasterChannelGroup(system, master), SoundResult::Ok);
    ASSERT_EQ(SoundSystemRelease(system), SoundResult::Ok);
    EXPECT_FALSE(IsPlaying(channel));
    EXPECT_EQ(ChannelGroupSetVolume(master, 0.5f), SoundResult::InvalidHandle);
    SoundFormat format;
    EXPECT_EQ(SoundGetFormat(sound, format), SoundResult::InvalidHandle);
    EXPECT_EQ(SoundSystemUpdate(system), SoundResult::InvalidHandle);
    EXPECT_EQ(SoundSystemRelease(system), SoundResult::InvalidHandle);
    // Leaves TearDown an empty handle in place of the released one.
    system = {};
}

// Uses no fixture, because the fixture would initialise the system and these calls must work
// before that.
TEST(SoundSystem, MasterGroupAndListenerBeforeInitialisation) {
    SoundSystem system;
    ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
    ChannelGroup master;
    ASSERT_EQ(SoundSystemGetMasterChannelGroup(system, master), SoundResult::Ok);
    ASSERT_EQ(ChannelGroupSetVolume(master, 0.25f), SoundResult::Ok);
    float volume = 0;
    ASSERT_EQ(ChannelGroupGetVolume(master, volume), SoundResult::Ok);
    EXPECT_EQ(volume, 0.25f);

    const SoundVector position{1, 2, 3}, velocity{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(SoundSystemSet3DListenerAttributes(system, 0, &position, &velocity, &forward, &up),
              SoundResult::Ok);
    // The slanted vector is about 0.99 long, and its dot product with the up vector stored above
    // is 0.7, so the two are not perpendicular.
    const SoundVector zero{0, 0, 0}, slanted{0, 0.7f, 0.7f};
    EXPECT_EQ(SoundSystemSet3DListenerAttributes(system, 0, nullptr, nullptr, &zero, &up),
              SoundResult::InvalidVector);
    EXPECT_EQ(SoundSystemSet3DListenerAttributes(system, 0, nullptr, nullptr, &slanted, nullptr),
              SoundResult::InvalidVector);
    // Index 0 is accepted above with the same position, so it is the listener index 1 that is
    // refused.
    EXPECT_EQ(SoundSystemSet3DListenerAttributes(system, 1, &position, nullptr, nullptr, nullptr),
              SoundResult::InvalidParameter);
    ListenerAttributes listener;
    ASSERT_EQ(SoundSystemGet3DListenerAttributes(system, 0, listener), SoundResult::Ok);
    EXPECT_EQ(listener.position.z, 3.0f) << "a refused call changes nothing";
    // Either refused forward vector would show here, as 0 or 0.7.
    EXPECT_EQ(listener.forward.z, 1.0f);

    Sound sound;
    // The file was never written, yet the answer is not FileNotFound: the state of the system is
    // checked before the path.
    EXPECT_EQ(SoundSystemCreateSound(system, "any.wav", sound), SoundResult::NotInitialised);
    EXPECT_EQ(SoundSystemUpdate(system), SoundResult::NotInitialised);
    EXPECT_EQ(SoundSystemRelease(system), SoundResult::Ok);
}

// No usable driver: the layer says so once and plays on SDL's dummy driver, whose clock still runs.
TEST(SoundFallback, WithoutADeviceTimeStillPassesAndChannelsEnd) {
    // Must come before the system is initialised, when SDL picks its driver. It overwrites an
    // earlier value and stays set for the rest of the process.
    setenv("SDL_AUDIODRIVER", "vesk-no-such-driver", 1);
    SoundSystem system;
    ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
    ::testing::internal::CaptureStderr();
    // The result is kept and checked only after the capture has ended, because a failing ASSERT
    // would leave the function with stderr still redirected.
    const SoundResult initialised = SoundSystemInitialize(system, SoundMaxChannels);
    const std::string message = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(initialised, SoundResult::Ok);
    const std::size_t said = message.find("[Sound] ");
    ASSERT_NE(said, std::string::npos) << message;
    // Searches from one character past the first hit, so it finds a second message and not the
    // same one again.
    EXPECT_EQ(message.find("[Sound] ", said + 1), std::string::npos) << "said more than once: " << message;
    EXPECT_NE(message.find("dummy"), std::string::npos) << message;
    SoundOutputInfo info;
    ASSERT_EQ(SoundSystemGetOutputInfo(system, info), SoundResult::Ok);
    EXPECT_STREQ(info.driver, "dummy");

    TempFolder folder;
    WriteTone(folder.Path("short.wav"), Tone{});
    Sound sound;
    ASSERT_EQ(SoundSystemCreateSound(system, folder.Path("short.wav").c_str(), sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
    EndLog ended;
    // Registering after the start is early enough, since the update in the loop below delivers the
    // report.
    ASSERT_EQ(SoundSystemSetChannelEndCallback(system, EndLog::Record, &ended), SoundResult::Ok);
    // The clip lasts 0.05 s; five seconds only bound the wait if the clock stands still. A steady
    // clock is not moved by changes to the system time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ended.channels.empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(SoundSystemUpdate(system), SoundResult::Ok);
    }
    ASSERT_EQ(ended.channels.size(), 1u) << "the one-shot never ended: the dummy output does not advance";
    EXPECT_FALSE(IsPlaying(channel));
    EXPECT_EQ(SoundSystemRelease(system), SoundResult::Ok);
}

} // namespace
} // namespace vesk::soundtest
