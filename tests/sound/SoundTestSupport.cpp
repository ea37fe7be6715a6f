/*
 * Builds test tones, writes them to sound files, captures what the sound system outputs and
 * measures the result. CaptureTest points SDL's disk driver at a raw file in its own TempFolder
 * before it creates the system. Load and Play then feed sounds in, and Finish releases the system
 * and splits the file into left and right sample vectors. ActiveSpan finds the non-silent stretch
 * of one such vector, and Frequency and LongestQuietRun look only inside it.
 */
#include "tests/sound/SoundTestSupport.h"

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace vesk::soundtest {

std::vector<float> ToneSamples(const Tone& tone) {
    const std::size_t channels = tone.frequencies.size();
    // Rounds to the nearest frame, so 0.05 s at 48000 Hz gives 2400 frames. The samples are
    // interleaved, one per channel in each frame.
    const std::size_t frames = static_cast<std::size_t>(std::lround(tone.seconds * tone.sampleRate));
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            samples[i * channels + c] =
                static_cast<float>(tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.frequencies[c] *
                                                             static_cast<double>(i) / tone.sampleRate));
    return samples;
}

void WriteTone(const std::string& path, const Tone& tone, int format) {
    WriteSamples(path, tone.sampleRate, static_cast<int>(tone.frequencies.size()), ToneSamples(tone), format);
}

void WriteSamples(const std::string& path, int sampleRate, int channels, const std::vector<float>& samples,
                  int format) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // libsndfile counts frames here, not single samples, hence the division by the channel count.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
}

bool RunCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TempFolder::TempFolder() {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vesk-sound-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::filesystem::remove_all(path_, error);
}

Span ActiveSpan(const std::vector<float>& side, float threshold) {
    Span span;
    for (std::size_t i = 0; i < side.size(); ++i) {
        // A sample exactly at the threshold counts as quiet. With {0, 0.5, 0, -0.2, 0} the span
        // runs from 1 to 3, inner silence included.
        if (std::fabs(side[i]) <= threshold) continue;
        if (!span.found) span.first = i;
        span.last = i;
        span.found = true;
    }
    return span;
}

float Peak(const std::vector<float>& side) {
    float peak = 0;
    for (float sample : side)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

double Frequency(const std::vector<float>& side, int sampleRate) {
    const Span span = ActiveSpan(side);
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = span.first + 1; span.found && i <= span.last; ++i) {
        // Zero belongs to the upper side, so a sample landing exactly on it is counted once.
        if (!(side[i - 1] < 0 && side[i] >= 0)) continue;
        // Interpolates linearly between the two samples: -0.25 followed by 0.75 crosses 0.25 of a
        // sample after i - 1.
        const double at = static_cast<double>(i - 1) + side[i - 1] / (side[i - 1] - side[i]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
    }
    // N crossings enclose N - 1 periods, so fewer than two give 0. Crossings at 48 and 96 at 48000
    // Hz give 1 * 48000 / 48 = 1000 Hz.
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

std::size_t LongestQuietRun(const std::vector<float>& side, float threshold) {
    const Span span = ActiveSpan(side, threshold);
    std::size_t longest = 0, run = 0;
    for (std::size_t i = span.first; span.found && i <= span.last; ++i) {
        run = std::fabs(side[i]) <= threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

void CaptureTest::SetUp() {
    // Both variables have to be set before the system initializes, and the final 1 overrides
    // values already in the environment.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", folder.Path("capture.raw").c_str(), 1);
    ASSERT_EQ(SoundSystemCreate(system), SoundResult::Ok);
    ASSERT_EQ(SoundSystemInitialize(system, SoundMaxChannels), SoundResult::Ok);
    SoundOutputInfo info;
    ASSERT_EQ(SoundSystemGetOutputInfo(system, info), SoundResult::Ok);
    ASSERT_STREQ(info.driver, "disk");
    sampleRate = info.sampleRate;
}

void CaptureTest::TearDown() {
    if (!released) SoundSystemRelease(system);
}

Sound CaptureTest::Load(const std::string& name, const Tone& tone) {
    WriteTone(folder.Path(name), tone);
    Sound sound;
    // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions returning
    // void.
    EXPECT_EQ(SoundSystemCreateSound(system, folder.Path(name).c_str(), sound), SoundResult::Ok);
    return sound;
}

Channel CaptureTest::Play(Sound sound, std::uint32_t mode, const std::function<void(Channel)>& beforeStart) {
    Channel channel;
    EXPECT_EQ(SoundSystemPlaySound(system, sound, true, channel), SoundResult::Ok);
    EXPECT_EQ(ChannelSetMode(channel, mode), SoundResult::Ok);
    if (beforeStart) beforeStart(channel);
    EXPECT_EQ(ChannelSetPaused(channel, false), SoundResult::Ok);
    return channel;
}

bool CaptureTest::WaitUntilEnded(Channel channel) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool playing = true;
    // The comma operator refreshes `playing` before each test of it; on timeout it stays true and
    // the result is false.
    while (ChannelIsPlaying(channel, playing), playing && std::chrono::steady_clock::now() < giveUp)
        Listen(10);
    return !playing;
}

void CaptureTest::Listen(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Capture CaptureTest::Finish() {
    Capture capture;
    EXPECT_EQ(SoundSystemRelease(system), SoundResult::Ok);
    // Keeps TearDown from releasing the system a second time.
    released = true;
    std::ifstream file(folder.Path("capture.raw"), std::ios::binary);
    float frame[2];
    // Reads one interleaved stereo float frame at a time; an incomplete frame at the end fails the
    // read and is dropped.
    while (file.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        capture.left.push_back(frame[0]);
        capture.right.push_back(frame[1]);
    }
    return capture;
}

} // namespace vesk::soundtest
