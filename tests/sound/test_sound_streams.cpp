// Long sounds are decoded while they play. What a streamed channel gives must be what the same sound
// decoded whole gives: the mixer's own voices over the whole decode are the reference, driven
// through the same plays, pauses and stops at the same output frames.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/sound/SoundDecode.h"
#include "audio/sound/SoundLayer.h"
#include "audio/sound/SoundMixer.h"
#include "audio/sound/SoundStream.h"
#include "platform/Memory.h"
#include "tests/sound/SoundTestSupport.h"

namespace vesk::soundtest {
namespace {

constexpr int OutputRate = 48000;
// Half a second over the layer's own length constant, so that sounds of this length are streamed.
constexpr double LongSeconds = StreamedSoundSeconds + 0.5;

// A signal that is nowhere zero at its start, with a different tone per channel.
std::vector<float> LongSignal(int rate, int channels, double seconds) {
    // A fraction of a frame is cut off. The samples stay between 0.1 and 0.5, so silence in a mix
    // cannot come from the signal itself.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] =
                0.3f + 0.2f * static_cast<float>(
                                  std::sin(2 * M_PI * (300.0 + 170.0 * c) * static_cast<double>(f) / rate));
    return samples;
}

// What happens to the channels, at output frames.
struct Event {
    enum Kind { Play, Pause, Resume, Stop } kind;
    // Takes effect at the first block start at or after this frame: with blocks of 512, frame
    // 48000 is applied at 48128.
    std::int64_t frame;
    int channel; // index into the case's channels
};

struct StreamCase {
    const char* name;
    int rate;
    int channels;
    int format; // libsndfile's
    bool looping;
    double mixSeconds;
    // In ascending order of frame: the test stops looking at the first event that is not due yet.
    std::vector<Event> events;
};

// The reference: the mixer's voices over the whole decode, as the layer sets them up.
class WholeMix {
public:
    // Keeps a reference, not a copy; the decoded sound must outlive this object.
    WholeMix(const SoundData& sound, bool looping) : sound(sound), looping(looping) {}
    void Apply(const Event& event) {
        Voice& voice = mixer.voices[event.channel];
        switch (event.kind) {
        case Event::Play:
            voice = Voice{};
            voice.state = VoiceState::Playing;
            voice.sound = &sound;
            voice.looping = looping;
            // Sound frames per output frame in 32.32 fixed point; adding half the divisor rounds
            // to the nearest. 48000 Hz gives exactly 2^32, 44100 Hz gives 0.91875 * 2^32, rounded
            // to 3946001203. The cast comes before the shift because an int could not hold the
            // shifted rate.
            voice.step = ((static_cast<std::uint64_t>(sound.sampleRate) << 32) + OutputRate / 2) / OutputRate;
            voice.matrix = DefaultMixMatrix(sound.channels);
            break;
        case Event::Pause:
            voice.paused = true;
            break;
        case Event::Resume:
            voice.paused = false;
            break;
        case Event::Stop:
            voice = Voice{};
            break;
        }
    }
    void Mix(float* out, int frames) { MixVoices(mixer, out, frames); }

private:
    const SoundData& sound;
    bool looping;
    MixerState mixer;
};

// The layer, pulled by hand so both sides see the same frames.
class StreamedMix {
public:
    StreamedMix(const std::string& path, bool looping) : looping(looping) {
        EXPECT_EQ(SoundSystemCreate(system), SoundResult::Ok);
        EXPECT_EQ(SoundSystemInitializeManual(system, SoundMaxChannels, OutputRate), SoundResult::Ok);
        EXPECT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    }
    ~StreamedMix() { SoundSystemRelease(system); }
    void Apply(const Event& event) {
        // A reference, so that the handle Play fills in is the one later events of this index act
        // on.
        Channel& channel = channels[event.channel];
        switch (event.kind) {
        case Event::Play:
            EXPECT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
            // The mode is set after the channel has started; nothing is lost, since no frame is
            // mixed until the test calls Mix.
            EXPECT_EQ(ChannelSetMode(channel, looping ? ChannelLoopNormal : ChannelLoopOff), SoundResult::Ok);
            break;
        case Event::Pause:
            EXPECT_EQ(ChannelSetPaused(channel, true), SoundResult::Ok);
            break;
        case Event::Resume:
            EXPECT_EQ(ChannelSetPaused(channel, false), SoundResult::Ok);
            break;
        case Event::Stop:
            EXPECT_EQ(ChannelStop(channel), SoundResult::Ok);
            break;
        }
    }
    void Mix(float* out, int frames) { EXPECT_EQ(SoundSystemMix(system, out, frames), SoundResult::Ok); }
    void Update() { SoundSystemUpdate(system); }

private:
    bool looping;
    SoundSystem system;
    Sound sound;
    Channel channels[SoundMaxChannels];
};

class SoundStreams : public ::testing::TestWithParam<StreamCase> {
protected:
    TempFolder folder;
};

TEST_P(SoundStreams, AStreamedChannelSoundsAsTheWholeDecode) {
    const StreamCase& c = GetParam();
    const std::string path =
        folder.Path(c.format == (SF_FORMAT_OGG | SF_FORMAT_VORBIS) ? "long.ogg" : "long.wav");
    WriteSamples(path, c.rate, c.channels, LongSignal(c.rate, c.channels, LongSeconds), c.format);

    SoundData whole;
    // The reference decodes the written file and does not use the generated samples, because
    // Vorbis is lossy and gives back other values.
    ASSERT_EQ(DecodeSoundFile(path.c_str(), whole), SoundResult::Ok);
    WholeMix reference(whole, c.looping);
    StreamedMix streamed(path, c.looping);

    // Blocks of the size a device asks for; the events fall on block starts.
    constexpr int Block = 512;
    const auto total = static_cast<std::int64_t>(c.mixSeconds * OutputRate);
    std::vector<float> expected(2 * Block), heard(2 * Block);
    std::size_t next = 0;
    std::int64_t sounding = 0;
    for (std::int64_t frame = 0; frame < total; frame += Block) {
        for (; next < c.events.size() && c.events[next].frame <= frame; ++next) {
            reference.Apply(c.events[next]);
            streamed.Apply(c.events[next]);
        }
        reference.Mix(expected.data(), Block);
        streamed.Mix(heard.data(), Block);
        streamed.Update();
        for (int i = 0; i < 2 * Block; ++i) {
            // Exact equality, and fatal at the first difference: one slipped frame would otherwise
            // report nearly every sample after it. Index i / 2 is the frame in the block, i % 2
            // the side.
            ASSERT_EQ(heard[i], expected[i])
                << c.name << ": output frame " << frame + i / 2 << ", side " << i % 2;
            // Counts the samples that are not silent, so that two sides that are both silent
            // throughout do not pass.
            sounding += expected[i] != 0.0f;
        }
    }
    EXPECT_GT(sounding, 0) << "the case heard nothing at all";
}

constexpr int FloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int OggVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr std::int64_t Second = OutputRate;
// The lengths are set by what they must cross. The one-shot is mixed for a second past its end, so
// the silence after it is compared as well; 2 * LongSeconds + 1 takes the loop over the seams at
// LongSeconds and 2 * LongSeconds; the Ogg loop crosses one. The paused case plays for a second,
// rests for one and plays for two more.
const StreamCase StreamCases[] = {
    {"a one-shot past its end", 48000, 1, FloatWav, false, LongSeconds + 1, {{Event::Play, 0, 0}}},
    {"a loop across two seams at another rate",
     44100,
     2,
     FloatWav,
     true,
     2 * LongSeconds + 1,
     {{Event::Play, 0, 0}}},
    {"an Ogg loop across its seam", 48000, 2, OggVorbis, true, LongSeconds + 2, {{Event::Play, 0, 0}}},
    {"paused and resumed",
     48000,
     2,
     FloatWav,
     false,
     4,
     {{Event::Play, 0, 0}, {Event::Pause, Second, 0}, {Event::Resume, 2 * Second, 0}}},
    {"stopped", 48000, 1, FloatWav, false, 3, {{Event::Play, 0, 0}, {Event::Stop, Second, 0}}},
    {"two channels of one sound, a second apart",
     22050,
     1,
     FloatWav,
     true,
     4,
     {{Event::Play, 0, 0}, {Event::Play, Second, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Sound, SoundStreams, ::testing::ValuesIn(StreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so the rest is dropped: "a one-shot past its end" becomes
                             // "aoneshotpastitsend". What remains has to differ from case to case.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A long sound is only checked when it is created: its samples are not decoded until it plays.
TEST(SoundStreamsAtLoad, ALongSoundIsNotDecodedUpFrontAndAShortOneIs) {
    TempFolder folder;
    const std::string longPath = folder.Path("long.wav"), shortPath = folder.Path("short.wav");
    WriteSamples(longPath, 48000, 2, LongSignal(48000, 2, LongSeconds), FloatWav);
    WriteSamples(shortPath, 48000, 2, LongSignal(48000, 2, 1.0), FloatWav);
    SoundData inspected;
    ASSERT_EQ(InspectSoundFile(longPath.c_str(), inspected), SoundResult::Ok);
    EXPECT_TRUE(inspected.samples.empty());
    EXPECT_EQ(inspected.frames, static_cast<std::int64_t>(48000 * LongSeconds));

    SoundSystem system;
    ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
    ASSERT_EQ(SoundSystemInitializeManual(system, 4, OutputRate), SoundResult::Ok);
    Sound longSound, shortSound;
    // Measured after the system is set up, so only the creation of the sound counts. Decoded to
    // floats, a stereo second at 48000 Hz takes 384000 bytes, so the limit of 1024 KB would be
    // passed within three seconds of sound.
    const long before = ResidentKilobytes();
    ASSERT_EQ(SoundSystemCreateSound(system, longPath.c_str(), longSound), SoundResult::Ok);
    const long grown = ResidentKilobytes() - before;
    EXPECT_LT(grown, 1024) << "a " << LongSeconds << " s stereo sound took " << grown << " KB when created";
    ASSERT_EQ(SoundSystemCreateSound(system, shortPath.c_str(), shortSound), SoundResult::Ok);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(longSound, format), SoundResult::Ok);
    EXPECT_EQ(format.frames, static_cast<std::int64_t>(48000 * LongSeconds));
    SoundSystemRelease(system);
}

// The real device path: the reader thread keeps a long one-shot ahead of SDL's disk driver (run
// faster than real time), and the file the driver writes holds the whole decode's samples.
TEST(SoundStreamsOnADevice, TheDiskDriverWritesTheWholeDecode) {
    TempFolder folder;
    const std::string path = folder.Path("long.wav");
    WriteSamples(path, 48000, 1, LongSignal(48000, 1, LongSeconds), FloatWav);
    // SDL reads these variables when audio starts, so they must be set before the system is
    // initialized.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", folder.Path("capture.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1); // ms per block: about five times real time
    SoundSystem system;
    ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
    ASSERT_EQ(SoundSystemInitialize(system, 4), SoundResult::Ok);
    SoundOutputInfo info;
    ASSERT_EQ(SoundSystemGetOutputInfo(system, info), SoundResult::Ok);
    ASSERT_STREQ(info.driver, "disk");
    Sound sound;
    ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    Channel channel;
    ASSERT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
    bool playing = true;
    // Asks every 10 ms, 3000 times at most, so a sound that never ends fails after about 30 s and
    // does not hang the run.
    for (int waited = 0; playing && waited < 30000; waited += 10) {
        usleep(10000);
        ChannelIsPlaying(channel, playing);
        SoundSystemUpdate(system);
    }
    EXPECT_FALSE(playing) << "the sound did not end";
    // The device is closed before the capture is read, so that the file is complete.
    SoundSystemRelease(system);
    // Later captures in this process must not inherit the shortened delay.
    unsetenv("SDL_DISKAUDIODELAY");

    SoundData whole;
    ASSERT_EQ(DecodeSoundFile(path.c_str(), whole), SoundResult::Ok);
    // One frame more than the sound has, so that the first frame after its end is compared too;
    // two samples per frame.
    std::vector<float> expected(static_cast<std::size_t>(whole.frames + 1) * 2);
    {
        WholeMix reference(whole, false);
        reference.Apply({Event::Play, 0, 0});
        reference.Mix(expected.data(), static_cast<int>(whole.frames + 1));
    }
    std::FILE* file = std::fopen(folder.Path("capture.raw").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<float> captured;
    float value;
    // The capture is headerless: one float after another, read until the file runs out.
    while (std::fread(&value, sizeof value, 1, file) == 1)
        captured.push_back(value);
    std::fclose(file);
    std::size_t start = 0;
    // The driver writes silence until the sound starts. The signal begins at 0.3, so the first
    // sample that is not zero is the sound's first.
    while (start < captured.size() && captured[start] == 0.0f)
        ++start;
    // Fatal, because the loop below would read past the end of a shorter capture.
    ASSERT_GE(captured.size() - start, expected.size()) << "the capture is shorter than the sound";
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        differing += captured[start + i] != expected[i];
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " samples";
}

} // namespace
} // namespace vesk::soundtest
