// Loading sound files: what decodes, and files that must fail cleanly with a message naming them.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sound/SoundLayer.h"
#include "tests/sound/SoundTestSupport.h"

namespace vesk::soundtest {
namespace {

// No device: these tests pull the mix themselves, so they can compare it sample by sample.
class SoundFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
        // 48000 Hz is also the rate of the default tone, so such a file needs no rate conversion
        // and its samples can be compared exactly.
        ASSERT_EQ(SoundSystemInitializeManual(system, SoundMaxChannels, 48000), SoundResult::Ok);
    }
    void TearDown() override { SoundSystemRelease(system); }

    TempFolder folder;
    SoundSystem system;
};

// Reads the whole file unchanged; the empty braces are the end-of-stream iterator. A file that
// can't be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller opens the file. Existing content is replaced.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(SoundFiles, FloatWavDecodesToItsOwnSamples) {
    Tone tone;
    // One frequency per channel, so two of them make a stereo file whose sides differ.
    tone.frequencies = {300.0, 700.0};
    const std::string path = folder.Path("stereo.wav");
    WriteTone(path, tone);
    Sound sound;
    ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(sound, format), SoundResult::Ok);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 48000);
    // 0.05 s at 48000 Hz.
    EXPECT_EQ(format.frames, 2400);

    Channel channel;
    ASSERT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
    std::vector<float> mix(2 * 2400);
    ASSERT_EQ(SoundSystemMix(system, mix.data(), 2400), SoundResult::Ok);
    // Exact equality is possible because nothing has to be converted: float samples, the rate of
    // the system, two channels and full volume.
    EXPECT_EQ(mix, ToneSamples(tone));
}

TEST_F(SoundFiles, SixteenBitWavAndOggVorbisDecode) {
    Tone tone;
    const std::string wav = folder.Path("pcm16.wav"), ogg = folder.Path("tone.ogg");
    WriteTone(wav, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The Ogg file differs from the system in rate, so it passes through rate conversion as well
    // as decoding. Without dither the tone has no added noise.
    ASSERT_TRUE(RunCommand("sox -q -D -n -r 44100 -c 2 " + ogg + " synth 0.25 sine 440 vol 0.5"));
    for (const std::string& path : {wav, ogg}) {
        // Adds the path to failure messages, since both files go through the same checks.
        SCOPED_TRACE(path);
        Sound sound;
        ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
        // 0.1 s: the whole WAV of 0.05 s, and the first part of the 0.25 s Ogg.
        std::vector<float> mix(2 * 4800);
        ASSERT_EQ(SoundSystemMix(system, mix.data(), 4800), SoundResult::Ok);
        std::vector<float> left;
        for (std::size_t i = 0; i < mix.size(); i += 2)
            left.push_back(mix[i]);
        EXPECT_NEAR(Peak(left), 0.5f, 0.03f); // Vorbis overshoots a little
        // The result is ignored: the WAV has already run out, so its handle may be refused, while
        // the Ogg still sounds.
        ChannelStop(channel);
    }
}

// One way a file can be bad: the label names the test, make produces the file at the given path,
// and expected is the result the load must return.
struct BadFile {
    const char* label;
    const char* name;
    SoundResult expected;
    // The folder argument is a prefix to which a file name is appended directly, for recipes that
    // need a good source file first.
    std::function<void(const std::string& folder, const std::string& path)> make;
};

class BadFileTest : public SoundFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, FailsWithAMessageAndNoSound) {
    const BadFile& bad = GetParam();
    const std::string path = folder.Path(bad.name);
    // An ASSERT failing inside a recipe leaves only the recipe; the failure is recorded and this
    // test goes on.
    bad.make(folder.Path(""), path);
    Sound sound;
    ::testing::internal::CaptureStderr();
    // Kept in a variable so that the capture ends before anything is checked.
    const SoundResult result = SoundSystemCreateSound(system, path.c_str(), sound);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, bad.expected) << SoundResultText(result);
    EXPECT_EQ(sound.id, 0u);
    // The path must appear in full and be followed by a reason, so a player's log shows which file
    // to look at.
    EXPECT_NE(message.find("[Sound] error: Cannot load " + path + ": "), std::string::npos) << message;

    // The system is unharmed: a good file still loads and plays.
    WriteTone(folder.Path("good.wav"), Tone{});
    ASSERT_EQ(SoundSystemCreateSound(system, folder.Path("good.wav").c_str(), sound), SoundResult::Ok);
    Channel channel;
    EXPECT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
}

// Writes a good file under a name of its own, so it can't collide with the bad one, and returns
// its bytes for cutting. Half a second of 16-bit mono is 24000 samples, or 48000 bytes after the
// header.
std::string ValidWav(const std::string& folder) {
    Tone tone;
    tone.seconds = 0.5;
    WriteTone(folder + "source.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return ReadFile(folder + "source.wav");
}

// The labels become part of the test names, so they must be unique and hold no spaces or
// punctuation. The recipe for the missing file writes nothing on purpose.
INSTANTIATE_TEST_SUITE_P(
    Sound, BadFileTest,
    ::testing::Values(BadFile{"Missing", "missing.wav", SoundResult::FileNotFound,
                              [](const std::string&, const std::string&) {}},
                      BadFile{"NotAudio", "text.wav", SoundResult::FileUnreadable,
                              [](const std::string&, const std::string& path) {
                                  WriteFile(path, "This is a note about the level, not a sound.\n");
                              }},
                      BadFile{"Empty", "empty.wav", SoundResult::FileUnreadable,
                              [](const std::string&, const std::string& path) { WriteFile(path, ""); }},
                      BadFile{"TruncatedHeaderWav", "cut_header.wav", SoundResult::FileUnreadable,
                              [](const std::string& folder, const std::string& path) {
                                  // A plain PCM header takes 44 bytes, so 30 bytes stop before the
                                  // samples begin.
                                  WriteFile(path, ValidWav(folder).substr(0, 30));
                              }},
                      BadFile{"TruncatedSamplesWav", "cut_samples.wav", SoundResult::FileUnreadable,
                              [](const std::string& folder, const std::string& path) {
                                  const std::string wav = ValidWav(folder);
                                  // Keeps about 28800 of some 48000 bytes: the header is whole but
                                  // announces more samples than follow. The load must fail instead
                                  // of giving a shorter sound.
                                  WriteFile(path, wav.substr(0, wav.size() * 6 / 10));
                              }},
                      BadFile{"OggWithBadHeader", "bad_header.ogg", SoundResult::FileUnreadable,
                              [](const std::string& folder, const std::string& path) {
                                  const std::string source = folder + "source.ogg";
                                  ASSERT_TRUE(RunCommand("sox -q -D -n -r 48000 -c 1 " + source +
                                                         " synth 0.2 sine 440"));
                                  std::string ogg = ReadFile(source);
                                  // The first hit lies in the identification header, the first
                                  // packet of a Vorbis stream.
                                  const std::size_t identification = ogg.find("vorbis");
                                  ASSERT_NE(identification, std::string::npos);
                                  // The replacement is equally long, so everything after it stays
                                  // in place. The checksum of the page is not recomputed and no
                                  // longer matches either.
                                  ogg.replace(identification, 6, "vesk!!");
                                  WriteFile(path, ogg);
                              }},
                      BadFile{"NineChannels", "nine_channels.wav", SoundResult::FileUnreadable,
                              [](const std::string&, const std::string& path) {
                                  Tone tone;
                                  // Nine frequencies give nine channels. The file itself is well
                                  // formed; its channel count is what gets it refused.
                                  tone.frequencies.assign(9, 440.0);
                                  WriteTone(path, tone);
                              }},
                      BadFile{"Folder", "folder.wav", SoundResult::FileUnreadable,
                              [](const std::string&, const std::string& path) {
                                  // The path exists, so the expected answer is unreadable and not
                                  // missing.
                                  std::filesystem::create_directory(path);
                              }}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace vesk::soundtest
