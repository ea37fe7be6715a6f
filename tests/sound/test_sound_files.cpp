// Loading sound files: what decodes, and files that must fail cleanly with a message naming them.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cstdlib>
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
        // A default Tone is at 48000 Hz too, so it reaches the mix one sound frame per output
        // frame.
        ASSERT_EQ(SoundSystemInitializeManual(system, SoundMaxChannels, 48000), SoundResult::Ok);
    }
    void TearDown() override { SoundSystemRelease(system); }

    TempFolder folder;
    SoundSystem system;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a failed tool shows up only in a later check.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete when the function returns. Empty `bytes` still create the file.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(SoundFiles, FloatWavDecodesToItsOwnSamples) {
    Tone tone;
    // Two different tones, so that swapped or merged sides would not compare equal.
    tone.frequencies = {300.0, 700.0};
    const std::string path = folder.Path("stereo.wav");
    WriteTone(path, tone);
    Sound sound;
    ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(sound, format), SoundResult::Ok);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sampleRate, 48000);
    EXPECT_EQ(format.frames, 2400);

    Channel channel;
    ASSERT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
    std::vector<float> mix(2 * 2400);
    ASSERT_EQ(SoundSystemMix(system, mix.data(), 2400), SoundResult::Ok);
    // Exact equality can be asked for here: the samples are stored as 32-bit floats and the
    // sound's rate is the mix's, so nothing is rounded or interpolated.
    EXPECT_EQ(mix, ToneSamples(tone));
}

TEST_F(SoundFiles, SixteenBitWavAndOggVorbisDecode) {
    Tone tone;
    const std::string wav = folder.Path("pcm16.wav"), ogg = folder.Path("tone.ogg");
    WriteTone(wav, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The Ogg file is at 44100 Hz, so its round also goes through the change of rate. -D turns
    // sox's dither off, and the 0.25 s outlast the 0.1 s mixed below; the WAV tone ends halfway,
    // after 2400 of the 4800 frames.
    ASSERT_TRUE(RunCommand("sox -q -D -n -r 44100 -c 2 " + ogg + " synth 0.25 sine 440 vol 0.5"));
    for (const std::string& path : {wav, ogg}) {
        SCOPED_TRACE(path);
        Sound sound;
        ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
        Channel channel;
        ASSERT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
        std::vector<float> mix(2 * 4800);
        ASSERT_EQ(SoundSystemMix(system, mix.data(), 4800), SoundResult::Ok);
        std::vector<float> left;
        for (std::size_t i = 0; i < mix.size(); i += 2)
            left.push_back(mix[i]);
        EXPECT_NEAR(Peak(left), 0.5f, 0.03f); // Vorbis overshoots a little
        ChannelStop(channel);
    }
}

struct BadFile {
    const char* label;
    const char* name;
    SoundResult expected;
    // `folder` ends in a slash, so that a helper file's name can be appended to it; `path` is
    // where the bad file itself must appear.
    std::function<void(const std::string& folder, const std::string& path)> make;
};

class BadFileTest : public SoundFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, FailsWithAMessageAndNoSound) {
    const BadFile& bad = GetParam();
    const std::string path = folder.Path(bad.name);
    // Made before stderr is captured, so that words of sox or of a helper do not mix with the
    // message under test.
    bad.make(folder.Path(""), path);
    Sound sound;
    ::testing::internal::CaptureStderr();
    const SoundResult result = SoundSystemCreateSound(system, path.c_str(), sound);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, bad.expected) << SoundResultText(result);
    EXPECT_EQ(sound.id, 0u);
    EXPECT_NE(message.find("[Sound] error: Cannot load " + path + ": "), std::string::npos) << message;

    // The system is unharmed: a good file still loads and plays.
    WriteTone(folder.Path("good.wav"), Tone{});
    ASSERT_EQ(SoundSystemCreateSound(system, folder.Path("good.wav").c_str(), sound), SoundResult::Ok);
    Channel channel;
    EXPECT_EQ(SoundSystemPlaySound(system, sound, false, channel), SoundResult::Ok);
}

// Half a second of 16-bit mono: 24000 frames, 48000 bytes of samples after the header.
std::string ValidWav(const std::string& folder) {
    Tone tone;
    tone.seconds = 0.5;
    WriteTone(folder + "source.wav", tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return ReadFile(folder + "source.wav");
}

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
                                  // Thirty bytes end inside the format chunk: 12 bytes of RIFF
                                  // header, 8 of chunk header and 10 of the chunk's 16.
                                  WriteFile(path, ValidWav(folder).substr(0, 30));
                              }},
                      BadFile{"TruncatedSamplesWav", "cut_samples.wav", SoundResult::FileUnreadable,
                              [](const std::string& folder, const std::string& path) {
                                  const std::string wav = ValidWav(folder);
                                  // The header is whole and still announces 48000 bytes of
                                  // samples, but only about 28800 bytes of the file remain.
                                  WriteFile(path, wav.substr(0, wav.size() * 6 / 10));
                              }},
                      BadFile{"OggWithBadHeader", "bad_header.ogg", SoundResult::FileUnreadable,
                              [](const std::string& folder, const std::string& path) {
                                  const std::string source = folder + "source.ogg";
                                  // A fatal assertion needs a function that returns void, as this
                                  // lambda does; it leaves only the lambda, and the test body runs
                                  // on.
                                  ASSERT_TRUE(RunCommand("sox -q -D -n -r 48000 -c 1 " + source +
                                                         " synth 0.2 sine 440"));
                                  std::string ogg = ReadFile(source);
                                  // The first "vorbis" stands in the identification header at the
                                  // start of the stream. The replacement has six characters too,
                                  // so nothing after it moves; the page's checksum is not remade
                                  // and no longer matches either.
                                  const std::size_t identification = ogg.find("vorbis");
                                  ASSERT_NE(identification, std::string::npos);
                                  ogg.replace(identification, 6, "vesk!!");
                                  WriteFile(path, ogg);
                              }},
                      BadFile{"NineChannels", "nine_channels.wav", SoundResult::FileUnreadable,
                              [](const std::string&, const std::string& path) {
                                  Tone tone;
                                  // One frequency per channel, so nine entries make nine channels;
                                  // eight still load, as the silence test below shows.
                                  tone.frequencies.assign(9, 440.0);
                                  WriteTone(path, tone);
                              }},
                      BadFile{"Folder", "folder.wav", SoundResult::FileUnreadable,
                              [](const std::string&, const std::string& path) {
                                  // The path exists, so the failure expected is an unreadable file
                                  // and not a missing one.
                                  std::filesystem::create_directory(path);
                              }}),
    [](const auto& info) { return std::string(info.param.label); });

// Ogg's page checksum: CRC-32 with the polynomial 0x04C11DB7, most significant bit first, no inversion.
std::uint32_t OggCrc(const std::string& page) {
    std::uint32_t crc = 0;
    for (unsigned char byte : page) {
        // The byte enters at the top of the register and is shifted out bit by bit. A page of the
        // single byte 0x01 starts as 0x01000000, is 0x80000000 after seven shifts, and the eighth
        // drops the top bit and leaves 0x04C11DB7.
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The Ogg file with the granule position of its last page (the length readers take) set to `frames`
// and that page's checksum made right again, so that only the claim is false.
std::string WithClaimedLength(std::string ogg, std::uint64_t frames) {
    // A page starts with "OggS"; its granule position is the 8 bytes from offset 6, its checksum
    // the 4 from offset 22. The string must hold at least one page, since the result of the search
    // is used as it is.
    const std::size_t page = ogg.rfind("OggS");
    // Little-endian: an hour at 48000 Hz is 172800000 frames, 0x0A4CB800, written as 00 B8 4C 0A
    // and four zero bytes.
    for (int i = 0; i < 8; ++i) ogg[page + 6 + i] = static_cast<char>((frames >> (8 * i)) & 0xFF);
    // The checksum is defined over the page with its own field zero, so the field is cleared
    // first. The last page runs to the end of the file, which is why the rest of the string is the
    // whole page.
    for (int i = 0; i < 4; ++i) ogg[page + 22 + i] = 0;
    const std::uint32_t crc = OggCrc(ogg.substr(page));
    for (int i = 0; i < 4; ++i) ogg[page + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    return ogg;
}

// A 16-bit stereo 48 kHz WAV header whose data chunk announces `dataBytes`, followed by four bytes.
std::string WavHeader(std::uint32_t dataBytes) {
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    };
    auto le16 = [](std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of format chunk, 8 of data chunk
    // header and the samples, hence 36 + dataBytes. One frame is 2 channels of 2 bytes, so the
    // four bytes at the end are a single frame.
    return "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(2) + le32(48000) +
           le32(48000 * 4) + le16(4) + le16(16) + "data" + le32(dataBytes) + std::string(4, '\x01');
}

// VmHWM is the kernel's peak of the process's resident memory in kB. Skipping the six characters
// of the label leaves blanks and the number, which atol reads up to the unit; -1 means that there
// is no such line.
long PeakMemoryKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct HostileSound {
    const char* name;
    std::function<std::string(const std::string& folder)> bytes;
    const char* reason;
};

// Headers that claim what their bytes cannot hold, and files whose content is not what their name
// says, are refused at once with the file named; none costs memory.
TEST_F(SoundFiles, HostileFilesAreRefusedBeforeTheirSamplesAreDecoded) {
    const std::string folderPath = folder.Path("");
    // A fifth of a second of tone made by sox in the format the path's extension names.
    auto made = [](const std::string& channels, const std::string& path) {
        EXPECT_TRUE(RunCommand("sox -q -D -n -r 48000 -c " + channels + " " + path + " synth 0.2 sine 440")) << path;
        return ReadFile(path);
    };
    const std::vector<HostileSound> cases = {
        {"an_hour_in_a_header.wav", [](const std::string&) { return WavHeader(48000u * 3600u * 4u); },
         "truncated: the header announces 691200000 bytes of samples, the file holds 4"},
        {"flac_by_sox.wav", [&](const std::string& f) { return made("1", f + "x.flac"); },
         "the content is FLAC"},
        {"aiff_by_sox.wav", [&](const std::string& f) { return made("1", f + "x.aiff"); },
         "the content is AIFF"},
        {"wav_by_sox.ogg", [&](const std::string& f) { return made("1", f + "x.wav"); },
         ", not Ogg"},
        {"tone.flac", [&](const std::string& f) { return made("1", f + "y.flac"); },
         "sounds are loaded from .wav and .ogg files only"},
    };
    ::testing::internal::CaptureStderr(); // sox's own words about the made files are not the test's
    std::vector<std::pair<std::string, std::string>> files;
    // The bytes are all made before the peak is reset, so neither the sox runs nor these strings
    // count as memory taken by loading.
    for (const HostileSound& c : cases) files.emplace_back(folder.Path(c.name), c.bytes(folderPath));
    ::testing::internal::GetCapturedStderr();

    // Writing 5 to clear_refs makes Linux reset the peak to the memory in use now, so an earlier
    // and larger peak cannot hide a new one.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long peakBefore = PeakMemoryKB();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string& path = files[i].first;
        WriteFile(path, files[i].second);
        Sound sound;
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::FileUnreadable);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("[Sound] error: Cannot load " + path + ": "), std::string::npos) << message;
        EXPECT_NE(message.find(cases[i].reason), std::string::npos) << message;
        EXPECT_LT(took, std::chrono::seconds(2)) << "refused at once";
        EXPECT_EQ(sound.id, 0u);
    }
    EXPECT_LT(PeakMemoryKB() - peakBefore, 50 * 1024) << "kB of peak memory taken by refused sounds";
}

// libsndfile takes an Ogg file's length from its pages, not from the last granule position alone: a
// fifth of a second that claims an hour loads as the fifth of a second it holds.
TEST_F(SoundFiles, AnOggClaimingAnHourHoldsOnlyItsRealFrames) {
    const std::string source = folder.Path("short.ogg"), path = folder.Path("an_hour_claimed.ogg");
    ASSERT_TRUE(RunCommand("sox -q -D -n -r 48000 -c 2 " + source + " synth 0.2 sine 440"));
    WriteFile(path, WithClaimedLength(ReadFile(source), 48000ull * 3600));
    std::ofstream("/proc/self/clear_refs") << "5";
    const long peakBefore = PeakMemoryKB();
    Sound sound;
    ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(sound, format), SoundResult::Ok);
    // 0.2 s at 48000 Hz. The claimed hour would be 172800000 frames, about 1.4 GB as stereo
    // floats.
    EXPECT_EQ(format.frames, 9600);
    EXPECT_LT(PeakMemoryKB() - peakBefore, 10 * 1024);
}

// Real silence is what Vorbis packs most densely: ten seconds of it in eight channels at 96 kHz still load.
TEST_F(SoundFiles, DenseRealOggStillLoads) {
    const std::string path = folder.Path("silence.ogg");
    ASSERT_TRUE(RunCommand("sox -q -D -n -r 96000 -c 8 " + path + " trim 0 10"));
    Sound sound;
    ASSERT_EQ(SoundSystemCreateSound(system, path.c_str(), sound), SoundResult::Ok);
    SoundFormat format;
    ASSERT_EQ(SoundGetFormat(sound, format), SoundResult::Ok);
    EXPECT_EQ(format.frames, 96000 * 10);
}

} // namespace
} // namespace vesk::soundtest
