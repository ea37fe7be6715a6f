// The audio calls as scripts make them: real Mono running the probe scripts against the engine's
// core library, over the program's game with its sound wrapper on SDL's dummy driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "assets/AssetManager.h"
#include "audio/AudioRecords.h"
#include "audio/AudioSystem.h"
#include "audio/FMODWrapper.h"
#include "scene/SceneManager.h"
#include "tests/scripting_api/ScriptApiFixture.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace fs = std::filesystem;

namespace {

// Runs a managed probe script one numbered step at a time and checks what its sound calls leave
// behind. SetUp writes clips to disk, scans them, starts the sound wrapper and then the scripts. A
// test chooses a step through the probe's `step` field, updates the probe, and reads the script's
// own fields, the log, or the wrapper's channels and volumes. RunningGame() is reached from
// set-up, tests and tear-down alike, so TearDown empties the clip and volume records.
const std::string Sounds = "../Assets/Sounds/";

class AudioCallTest : public ScriptApiTest {
protected:
    // The order matters: the sound and meta files must exist before the scan looks for them, and
    // the driver must be chosen before Init opens the audio device.
    void SetUp() override {
        fs::create_directories(Sounds);
        for (const char* name : {"blip.wav", "a.wav", "b.wav"}) {
            soundtest::Tone tone;
            // The blip keeps the short default length so that it can end within a test; the other
            // two last half a second and are still sounding when their channels are checked.
            if (std::string(name) != "blip.wav") tone.seconds = 0.5;
            soundtest::WriteTone(Sounds + name, tone);
            // Gives each clip a predictable UUID: a.wav becomes "a.wav-clip", the name the tests
            // use to look up channels and volumes.
            std::ofstream(Sounds + name + ".meta") << "UUID: " << name << "-clip\n";
        }
        AssetManager::ScanAssets(RunningGame().assets, "../Assets");
        // The last argument replaces a driver already set in the environment, so no sound hardware
        // is needed.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        RunningGame().audio.Init(RunningGame().assets);
        ASSERT_TRUE(RunningGame().audio.Initialised());
        probe = MakeScripted("AudioProbes.AudioProbe");
        other = World().CreateEntity();
        StartScripts();
        SetField<std::uint32_t>(probe, "other", other);
    }
    void TearDown() override {
        ScriptApiTest::TearDown();
        RunningGame().assets.audioClips.clear();
        FMODWrapper& wrapper = RunningGame().audio;
        wrapper.Shutdown();
        wrapper.clipUsers.clear();
        wrapper.savedVolumes.clear();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(Sounds, ignored);
    }
    // Runs one step of the probe and returns the lines it made the log show, debug lines included.
    std::string Run(int step) {
        SetField<std::int32_t>(probe, "step", step);
        LogCapture log;
        // Debug lines have to pass the threshold because one test compares a [DEBUG] line with the
        // whole captured text.
        SetLogThreshold(LogLevel::Debug);
        Update(probe);
        return log.Text();
    }
    // Channels are kept per entity and then per key. An entity without an entry gives false, so
    // the helper can also ask about one that has played nothing.
    static bool HasChannel(Entity entity, const std::string& clip) {
        const auto& channels = RunningGame().audio.channels;
        auto found = channels.find(entity);
        return found != channels.end() && found->second.contains(ChannelKey(clip, entity));
    }
    static float Volume(Entity entity, const std::string& clip) {
        // If the lookup fails, the expectation records it and -1 is returned, a value no test
        // expects as a volume.
        float volume = -1;
        EXPECT_TRUE(RunningGame().audio.GetChannelVolume(entity, clip, volume)) << ChannelKey(clip, entity);
        return volume;
    }

    Entity probe = 0;
    Entity other = 0;
};

TEST_F(AudioCallTest, AClipIsPlayingFromItsFirstPlayUntilStopAll) {
    Run(0);
    EXPECT_FALSE(Field<bool>(probe, "neverPlayed"));
    EXPECT_TRUE(Field<bool>(probe, "afterPlay"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the 50 ms blip ends
    // The sleep lets the sound run out; it is this update that makes the wrapper forget the
    // channel.
    RunningGame().systems.audioSystem->Update();
    EXPECT_FALSE(HasChannel(probe, "blip.wav-clip"));

    Run(1);
    // Still true although the channel has just been found gone: what the script is told about
    // playing does not follow the channel's end.
    EXPECT_TRUE(Field<bool>(probe, "afterEnd"));
    EXPECT_TRUE(Field<bool>(probe, "afterStop"));
    EXPECT_FALSE(Field<bool>(probe, "afterStopAll"));
}

TEST_F(AudioCallTest, StoppingClipAEverywhereStopsTheClipBThatTheEntityPlayedLast) {
    const std::string out = Run(2);
    // Comparing the whole output proves that one stop line was written, and that it names B rather
    // than A.
    EXPECT_EQ(out, "Stopped sound: b.wav-clip_" + std::to_string(other) + "\n");
    EXPECT_TRUE(HasChannel(other, "a.wav-clip")) << "A plays on";
    EXPECT_FALSE(HasChannel(other, "b.wav-clip"));
    // The source component goes with B, even though A keeps its channel and its entry among the
    // clip's users.
    EXPECT_FALSE(World().HasComponent<AudioSource>(other));
    EXPECT_THAT(RunningGame().audio.clipUsers.at("a.wav-clip"), ElementsAre(other));
}

TEST_F(AudioCallTest, PlayingSpatialPlayingAndStoppingByPathWriteAMissingMetaFile) {
    Run(3);
    // SetUp creates none of these sounds, so a meta file found here was written during the step.
    for (const char* name : {"play", "spatial", "stop"})
        EXPECT_TRUE(fs::exists(Sounds + name + ".wav.meta")) << name;
    for (const char* name : {"panned", "stopclip", "isplaying", "volume", "panning", "duck"})
        EXPECT_FALSE(fs::exists(Sounds + name + ".wav.meta")) << name;
}

TEST_F(AudioCallTest, SettingAVolumeReportsAMissingPathOrUUIDAndOtherwiseSetsTheSourcesClip) {
    const std::string out = Run(4);
    EXPECT_THAT(out, HasSubstr("[ERROR] C++: filePath is null!\n"));
    EXPECT_THAT(out, HasSubstr("[ERROR] C++: Could not retrieve UUID from ../Assets/Sounds/no-meta.wav\n"));
    // B only gates the call: the volume goes to A, the clip the probe's source names.
    EXPECT_FLOAT_EQ(Volume(probe, "a.wav-clip"), 0.3f);
    // The volume is also recorded per entity and clip, apart from the channel's own level.
    EXPECT_FLOAT_EQ(RunningGame().audio.savedVolumes.at({probe, "a.wav-clip"}), 0.3f);
}

TEST_F(AudioCallTest, SpatialAndPannedPlaysStartPlainChannels) {
    const std::string out = Run(5);
    // The whole log is one line about the probe, so the play on `other` adds none.
    EXPECT_EQ(out, "[DEBUG] Using Existing Entity: " + std::to_string(probe) + " for sound: blip.wav-clip\n");
    EXPECT_FLOAT_EQ(Volume(probe, "blip.wav-clip"), 0.6f);
    EXPECT_FALSE(World().GetComponent<AudioSource>(probe).isLooping);
    EXPECT_FLOAT_EQ(Volume(other, "a.wav-clip"), 0.7f);
    EXPECT_TRUE(World().GetComponent<AudioSource>(other).isLooping);
}

TEST_F(AudioCallTest, DuckingUnderAVoiceAndRestoringWriteTheirLines) {
    const std::string ducked = Run(6);
    EXPECT_EQ(ducked, "[Duck] Volume lowered for Entity: " + std::to_string(other) + " | Clip: a.wav-clip\n");
    EXPECT_FLOAT_EQ(Volume(other, "a.wav-clip"), 0.25f);
    // The voice itself stays at full volume while the other entity's clip is lowered.
    EXPECT_FLOAT_EQ(Volume(probe, "b.wav-clip"), 1.0f);

    const std::string restored = Run(7);
    EXPECT_THAT(restored, HasSubstr("[Restore] Volume restored: Entity " + std::to_string(other) +
                                    " | Clip a.wav-clip -> 0.9\n"));
    EXPECT_THAT(restored, HasSubstr("[FMODWrapper] Set global volume to 0.75\n"));
    EXPECT_FLOAT_EQ(Volume(other, "a.wav-clip"), 0.9f);
}

TEST_F(AudioCallTest, PauseAllAndResumeAllReachEveryChannel) {
    Run(8);
    // The handle is fetched once and asked again after the resume, so both answers concern the
    // same channel. A missing entry makes at() throw, which fails the test.
    const Channel channel = RunningGame().audio.channels.at(probe).at(ChannelKey("a.wav-clip", probe));
    bool paused = false;
    ASSERT_EQ(ChannelGetPaused(channel, paused), SoundResult::Ok);
    EXPECT_TRUE(paused);
    Run(9);
    ASSERT_EQ(ChannelGetPaused(channel, paused), SoundResult::Ok);
    EXPECT_FALSE(paused);
    EXPECT_EQ(Run(10), "Stopped sound: a.wav-clip_" + std::to_string(probe) + "\n");
}

TEST_F(AudioCallTest, AListenerThatIsNotAFrameIsReportedOnTheErrorStream) {
    SetField<std::int32_t>(probe, "step", 11);
    // The step is run by hand instead of through Run, because the report is read from the error
    // stream itself and not from the log capture.
    CaptureStderr();
    Update(probe);
    EXPECT_EQ(GetCapturedStderr(), "FMODWrapper: Failed to set listener attributes - 3\n");
    ListenerAttributes listener;
    ASSERT_EQ(SoundSystemGet3DListenerAttributes(RunningGame().audio.coreSystem, 0, listener),
              SoundResult::Ok);
    EXPECT_FLOAT_EQ(listener.position.y, 2.0f) << "the first, valid call was applied";
}

} // namespace
