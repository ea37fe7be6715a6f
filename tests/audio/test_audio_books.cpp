// The entity-level books of the audio system: who uses which clip, what a duck saved, which
// channel a stop reaches, the messages, and files that are not sound.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "assets/AssetManager.h"
#include "audio/AudioRecords.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/RunningGame.h"

namespace vesk::audiotest {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;

// The peak expected from a tone played at volume 1 on the side it is fully panned to.
constexpr float Amplitude = 0.5f;
constexpr float Tolerance = 0.01f;

// Only the frequency is set here. The looping comes from the `true` that the tests pass to
// PlaySound.
Tone Looped(double frequency = 1000.0) {
    Tone tone;
    tone.frequencies = {frequency};
    return tone;
}

// Starts from -1, which no channel volume in these tests equals, so a failed lookup also fails the
// comparison made with the result.
float VolumeOf(const FMODWrapper& wrapper, Entity entity, const std::string& clip) {
    float volume = -1.0f;
    EXPECT_TRUE(wrapper.GetChannelVolume(entity, clip, volume)) << ChannelKey(clip, entity);
    return volume;
}

TEST_F(AudioGame, PlayingAClipThatStillPlaysStartsNothingButCountsTheEntityAgain) {
    const std::string music = AddTone("music.wav", Looped());
    Start();
    Audio().PlaySound(3, music, 1.0f, true, 0);
    // A copy, so that its id can be compared after the second request has had its chance to
    // replace the map entry.
    const Channel first = Wrapper().channels.at(3).at(ChannelKey(music, 3));
    ::testing::internal::CaptureStderr();
    Audio().PlaySound(3, music, 0.5f, true, 0);
    const std::string out = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(out, "[DEBUG C++] Already playing: " + music + "_3\n");
    EXPECT_EQ(Wrapper().channels.at(3).size(), 1u);
    EXPECT_EQ(Wrapper().channels.at(3).at(ChannelKey(music, 3)).id, first.id) << "the first channel plays on";
    // The 0.5 of the second request is ignored along with the request.
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 3, music), 1.0f);
    // The list of users keeps duplicates: each request adds the entity, even one that starts no
    // channel.
    EXPECT_THAT(Wrapper().clipUsers.at(music), ElementsAre(3u, 3u));

    // Listed twice, the channel is lowered twice.
    ::testing::internal::CaptureStderr();
    // Entity 9 plays nothing, so no channel is exempt and entity 3 is lowered even though it plays
    // the named clip.
    Audio().DuckAllExcept(9, music, 0.1f);
    const std::string duck = ::testing::internal::GetCapturedStderr();
    const std::string line = "[Duck] Volume lowered for Entity: 3 | Clip: " + music + "\n";
    EXPECT_EQ(duck, line + line);
    // The second lowering finds the channel already at 0.1. Saving again would store 0.1 and lose
    // the real volume, so the first saved value has to stay.
    EXPECT_FLOAT_EQ(Wrapper().savedVolumes.at({3, music}), 1.0f);
}

TEST_F(AudioGame, PlayingOnAnIdThatIsNoEntityIsRefusedWithAWarning) {
    const std::string music = AddTone("music.wav", Looped());
    Start();
    ::testing::internal::CaptureStderr();
    Audio().PlaySound(NoEntity, music, 1.0f, true, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[AudioSystem] warning: PlaySound: 4294967295 is no entity id (0 ... 1999); clip " + music + " does not play\n");
    // The refusal comes before any bookkeeping: neither a channel nor a user of the clip is
    // recorded.
    EXPECT_TRUE(Wrapper().channels.empty());
    EXPECT_FALSE(Audio().ClipIsPlaying(music));
}

TEST_F(AudioGame, AClipThatEndedStartsAgainAndIsForgottenByTheStep) {
    const std::string blip = AddTone("blip.wav");
    Start();
    Audio().PlaySound(4, blip, 1.0f, false, 0);
    const Channel first = Wrapper().channels.at(4).at(ChannelKey(blip, 4));
    Listen(200); // the 50 ms blip has ended, not yet pruned
    ::testing::internal::CaptureStderr();
    Audio().PlaySound(4, blip, 1.0f, false, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a finished channel is simply replaced";
    // A new id shows that the second request really started a channel, unlike a request made while
    // the clip still sounds.
    EXPECT_NE(Wrapper().channels.at(4).at(ChannelKey(blip, 4)).id, first.id);

    Listen(200);
    Step();
    // The step removes the entity's own entry too, not just the ended channel inside it; otherwise
    // an empty inner map would remain.
    EXPECT_TRUE(Wrapper().channels.empty());
    ::testing::internal::CaptureStderr();
    Wrapper().StopChannel(4, blip);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing to stop, nothing said";
}

// ClipIsPlaying tells whether the clip was played since the last StopAll, not whether it can be
// heard. Neither the end of the sound nor stopping the clip everywhere changes the answer.
TEST_F(AudioGame, AClipCountsAsPlayingUntilStopAll) {
    const std::string blip = AddTone("blip.wav");
    Start();
    EXPECT_FALSE(Audio().ClipIsPlaying(blip));
    Audio().PlaySound(1, blip, 1.0f, false, 0);
    EXPECT_TRUE(Audio().ClipIsPlaying(blip));
    Listen(200);
    Step();
    EXPECT_TRUE(Audio().ClipIsPlaying(blip)) << "after the one-shot ended";
    Audio().StopClipEverywhere(blip);
    EXPECT_TRUE(Audio().ClipIsPlaying(blip)) << "after stopping it everywhere";
    Audio().StopAll();
    EXPECT_FALSE(Audio().ClipIsPlaying(blip));
    EXPECT_TRUE(Wrapper().clipUsers.empty());
}

// An entity that played A and then B: stopping A everywhere stops what the entity's source names
// now, which is B; the channel of A plays on.
TEST_F(AudioGame, StoppingAClipEverywhereStopsTheClipEachSourceNamesNow) {
    const std::string a = AddTone("a.wav", Looped(500.0));
    const std::string b = AddTone("b.wav", Looped(1000.0));
    Start();
    constexpr Entity Both = 5;
    Audio().PlaySound(Both, a, 1.0f, true, 0);
    // Hard panning puts A on the left and B on the right, so the capture shows which of the two
    // was stopped.
    Wrapper().SetChannelPanning(Both, a, -1.0f);
    // An entity has one AudioSource, and playing B makes it name B, while the channel of A goes on
    // without a source that names it.
    Audio().PlaySound(Both, b, 1.0f, true, 0);
    Wrapper().SetChannelPanning(Both, b, 1.0f);
    EXPECT_EQ(World().GetComponent<AudioSource>(Both).audioClipUUID, b);
    // The waits before and after the stop are 150 ms each, well above the 30 ms that Plateaus
    // needs to report a level.
    Listen(150);
    ::testing::internal::CaptureStderr();
    Audio().StopClipEverywhere(a);
    const std::string out = ::testing::internal::GetCapturedStderr();
    Listen(150);

    EXPECT_EQ(out, "Stopped sound: " + b + "_5\n");
    EXPECT_FALSE(World().HasComponent<AudioSource>(Both));
    // The entry for B remains with an empty list, so at() does not throw here.
    EXPECT_TRUE(Wrapper().clipUsers.at(b).empty());
    EXPECT_THAT(Wrapper().clipUsers.at(a), ElementsAre(Both)) << "the entity stays listed under A";
    EXPECT_TRUE(HasChannel(Both, a));
    const Capture capture = Finish();
    EXPECT_THAT(Plateaus(capture.left, sampleRate), ElementsAre(FloatNear(Amplitude, Tolerance))) << "A plays on";
    // B gives a plateau at 0.5 and then one at 0 after the stop. The left side has a single
    // plateau because A runs through without a break.
    EXPECT_THAT(Plateaus(capture.right, sampleRate), ElementsAre(FloatNear(Amplitude, Tolerance), 0.0f));
}

TEST_F(AudioGame, StoppingAClipForAnEntityNeedsItsSource) {
    const std::string music = AddTone("music.wav", Looped());
    Start();
    Audio().PlaySound(2, music, 1.0f, true, 0);
    Audio().PlaySound(2, music, 1.0f, true, 0); // listed twice
    // Takes the source away while the channel plays on, leaving the stop nothing that says which
    // clip the entity uses.
    World().RemoveComponent<AudioSource>(2);
    Audio().StopClipForEntity(2, music);
    EXPECT_TRUE(HasChannel(2, music)) << "without a source nothing is stopped";

    // The channel still plays, so this starts nothing new, but it gives the entity its source
    // back, and the next stop depends on that.
    Audio().PlaySound(2, music, 1.0f, true, 0);
    Audio().StopClipForEntity(2, music);
    EXPECT_FALSE(HasChannel(2, music));
    EXPECT_TRUE(Wrapper().clipUsers.at(music).empty()) << "every listing of the entity goes";
    EXPECT_FALSE(World().HasComponent<AudioSource>(2));
}

// What a duck spares is the pair of entity and clip. Sparing the whole entity would leave clip B
// of entity 3 at 0.9.
TEST_F(AudioGame, DuckingAllButOneClipOfAnEntityLowersItsOtherClip) {
    const std::string a = AddTone("a.wav", Looped(500.0));
    const std::string b = AddTone("b.wav", Looped(1000.0));
    Start();
    Audio().PlaySound(3, a, 1.0f, true, 0);
    Audio().PlaySound(3, b, 0.9f, true, 0);
    ::testing::internal::CaptureStderr();
    Audio().DuckAllExcept(3, a, 0.3f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Duck] Volume lowered for Entity: 3 | Clip: " + b + "\n");
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 3, a), 1.0f);
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 3, b), 0.3f);

    Audio().DuckAllExcept(3, a, 0.1f); // a second duck keeps the first saved volume
    // The channel was at 0.3 when the second duck came. The saved value is still the 0.9 it was
    // played with, and that is what the restore below returns to.
    EXPECT_FLOAT_EQ(Wrapper().savedVolumes.at({3, b}), 0.9f);
    Audio().RestoreAllVolumes();
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 3, b), 0.9f);
}

TEST_F(AudioGame, DuckingSkipsUsersWhoseChannelIsGone) {
    const std::string blip = AddTone("blip.wav");
    Start();
    Audio().PlaySound(6, blip, 1.0f, false, 0);
    Listen(200);
    Step();
    ::testing::internal::CaptureStderr();
    // The ended blip still has entity 6 listed as a user, so the duck comes upon a user without a
    // channel. It must neither report a lowering nor save a volume for it.
    Audio().DuckAllExcept(1, blip, 0.2f);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(Wrapper().savedVolumes.empty());
}

TEST_F(AudioGame, AVolumeSetWhileDuckedAppliesAtOnceAndRestoringReturnsToThePreDuckVolume) {
    const std::string music = AddTone("music.wav", Looped());
    Start();
    Audio().PlaySound(1, music, 0.7f, true, 0);
    // No entity plays "voice", so nothing is exempt and the music drops from 0.7 to 0.2.
    Audio().DuckAllExcept(2, "voice", 0.2f);
    // UpdateSound is given no clip; it acts on the one the entity's source names. The saved 0.7 is
    // left alone, so the restore goes back to 0.7 and not to 0.5.
    Audio().UpdateSound(1, 0.5f);
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 1, music), 0.5f);
    ::testing::internal::CaptureStderr();
    Audio().RestoreAllVolumes();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Restore] Volume restored: Entity 1 | Clip " + music + " -> 0.7\n");
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 1, music), 0.7f);

    // Not ducked: the first volume set is the one kept for a later restore.
    Audio().UpdateSound(1, 0.4f);
    // The restore has emptied the saved entry, so the 0.4 set before this is saved as new. This
    // 0.6 changes the channel but not the saved value; had the entry survived the restore, it
    // would still read 0.7.
    Audio().UpdateSound(1, 0.6f);
    EXPECT_FLOAT_EQ(VolumeOf(Wrapper(), 1, music), 0.6f);
    EXPECT_FLOAT_EQ(Wrapper().savedVolumes.at({1, music}), 0.4f);
}

TEST_F(AudioGame, UpdatingTheVolumeOfAnEntityWithoutASourceDoesNothing) {
    Start();
    Audio().UpdateSound(8, 0.5f);
    EXPECT_TRUE(Wrapper().savedVolumes.empty());
}

TEST_F(AudioGame, AListenerThatIsNotAnOrthonormalFrameIsReported) {
    Start();
    ::testing::internal::CaptureStderr();
    // The last two vectors have unit length and stand at right angles, which the sound system
    // requires.
    Wrapper().SetListener({1, 2, 3}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ListenerAttributes listener;
    // Reads the listener back from the sound system itself, since silence alone would not prove
    // that the position arrived.
    ASSERT_EQ(SoundSystemGet3DListenerAttributes(Wrapper().coreSystem, 0, listener), SoundResult::Ok);
    EXPECT_FLOAT_EQ(listener.position.z, 3.0f);

    ::testing::internal::CaptureStderr();
    // A zero vector has no direction, so the sound system refuses the call and the wrapper prints
    // the result code.
    Wrapper().SetListener({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "FMODWrapper: Failed to set listener attributes - 3\n");
}

TEST_F(AudioGame, BeforeInitNothingLoadsOrPlays) {
    const std::string music = AddTone("music.wav", Looped());
    // Scans by hand instead of calling Start, so the clip's path is known and the load fails only
    // because the sound output was never initialised.
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");
    ::testing::internal::CaptureStderr();
    Audio().PlaySound(1, music, 1.0f, true, 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[AssetManager] Failed to load: ../Assets/Sounds/music.wav"));
    // The source is added only once the clip has loaded, so a failed play leaves the entity as it
    // was.
    EXPECT_FALSE(World().HasComponent<AudioSource>(1));
    EXPECT_TRUE(Wrapper().channels.empty());
    Wrapper().SetListener({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}); // nothing to set, nothing said
}

TEST_F(AudioGame, InitPreloadsEverySoundAndWritesMissingMetaFiles) {
    const std::string music = AddTone("music.wav", Looped());
    std::filesystem::create_directories("../Assets/Sounds/deep");
    soundtest::WriteTone("../Assets/Sounds/deep/jump.wav", Tone{});
    ASSERT_TRUE(soundtest::RunCommand("sox -q -D -n -r 48000 -c 1 ../Assets/Sounds/theme.ogg synth 0.2 sine 440"));
    AddFile("notes.txt", "not a sound");
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");
    // Init gives theme.ogg a fresh UUID, while the registry knows its path only under the old one.
    // The file therefore gets a meta file but no cached clip, leaving music.wav and jump.wav as
    // the two that are counted.
    std::filesystem::remove("../Assets/Sounds/theme.ogg.meta"); // the scan wrote it; Init writes it again
    Wrapper().Init(RunningGame().assets);

    EXPECT_TRUE(std::filesystem::exists("../Assets/Sounds/theme.ogg.meta"));
    EXPECT_FALSE(std::filesystem::exists("../Assets/Sounds/notes.txt.meta"));
    const AssetCache<IAsset>& clips = game->assets.audioClips;
    EXPECT_TRUE(clips.contains(music));
    EXPECT_TRUE(clips.contains(AssetManager::ReadUUIDFromMeta("../Assets/Sounds/deep/jump.wav")));
    EXPECT_EQ(clips.size(), 2u) << "theme.ogg has a new UUID that the scan never saw";
}

// The game must still end when its terminal interrupts or terminates it: opening the output leaves
// those signals as they were.
TEST_F(AudioGame, OpeningTheOutputLeavesTheTerminalSignalsAlone) {
    struct sigaction before[2] = {}, after[2] = {};
    const int signals[2] = {SIGINT, SIGTERM};
    // With a null new action, sigaction only reads the current handler. SDL can install handlers
    // of its own for these two signals when it starts, so they are read before and after Start.
    for (int i = 0; i < 2; ++i) sigaction(signals[i], nullptr, &before[i]);
    Start();
    for (int i = 0; i < 2; ++i) {
        sigaction(signals[i], nullptr, &after[i]);
        EXPECT_EQ(after[i].sa_handler, before[i].sa_handler) << "signal " << signals[i];
    }
}

// The contents come from a function, not a string, because parameters are built before any fixture
// exists. The function runs inside the test, when the working directory is the temporary bin/ and
// tools can write files there.
struct BadFile {
    const char* name;
    const char* file;
    std::function<std::string()> bytes;
};

// The source file lies next to Assets, not inside it, so the asset scan does not pick it up as
// another sound.
std::string ValidWav() {
    soundtest::WriteTone("../source.wav", Tone{});
    return ReadFile("../source.wav");
}

// Makes a real Ogg file and spoils the first "vorbis" mark, the one in the identification header.
// The container still looks like Ogg, so the failure comes from the codec header. Returns empty
// contents when sox fails.
std::string OggWithBadHeader() {
    if (!soundtest::RunCommand("sox -q -D -n -r 48000 -c 1 ../source.ogg synth 0.2 sine 440")) return {};
    std::string ogg = ReadFile("../source.ogg");
    const std::size_t identification = ogg.find("vorbis");
    // Six bytes replace six, so the positions and lengths in the rest of the file stay valid.
    if (identification != std::string::npos) ogg.replace(identification, 6, "vesk!!");
    return ogg;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of a dump of the
// object's bytes.
void PrintTo(const BadFile& bad, std::ostream* os) { *os << bad.name; }

class BadFileTest : public AudioGame, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, IsReportedWithItsPathAtPreloadAndAtPlayAndNothingPlays) {
    const BadFile& bad = GetParam();
    // No meta file is written here; the scan in Start makes one, which is why the UUID can be read
    // only after Start.
    const std::string path = AddFile(bad.file, bad.bytes());
    const std::string good = AddTone("good.wav", Looped());
    ::testing::internal::CaptureStderr();
    Start();
    const std::string preload = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(preload, HasSubstr("[AssetManager] Failed to load: " + path + "\n"));

    const std::string uuid = AssetManager::ReadUUIDFromMeta(path);
    ::testing::internal::CaptureStderr();
    // Failed loads are not cached, so playing tries the file again and must report the path a
    // second time.
    Audio().PlaySound(1, uuid, 1.0f, true, 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[AssetManager] Failed to load: " + path + "\n"));
    EXPECT_FALSE(World().HasComponent<AudioSource>(1));
    EXPECT_FALSE(Audio().ClipIsPlaying(uuid));

    Audio().PlaySound(2, good, 1.0f, true, 0); // the game plays on
    EXPECT_TRUE(HasChannel(2, good));
}

INSTANTIATE_TEST_SUITE_P(
    Audio, BadFileTest,
    ::testing::Values(BadFile{"NotAudio", "readme.wav", [] { return std::string("These are notes, not a sound.\n"); }},
                      BadFile{"TruncatedWav", "cut.wav", [] {
                                  const std::string wav = ValidWav();
                                  // The header still announces the full length, but only half of
                                  // the bytes are there.
                                  return wav.substr(0, wav.size() / 2);
                              }},
                      BadFile{"OggWithBadHeader", "bad.ogg", OggWithBadHeader}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vesk::audiotest
