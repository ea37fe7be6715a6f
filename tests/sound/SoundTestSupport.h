#pragma once
// Helpers for the sound tests: sound files written at test time, the SDL disk driver's capture of
// the real output, and measurements of the captured signal.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound/SoundLayer.h"

namespace vesk::soundtest {

// A sine per channel (0 Hz: a silent channel), written with libsndfile.
struct Tone {
    int sampleRate = 48000;
    double seconds = 0.05;
    std::vector<double> frequencies{1000.0};
    float amplitude = 0.5f;
};
std::vector<float> ToneSamples(const Tone& tone);
// `format` is a libsndfile format (default: 32-bit float WAV, decoded back exactly).
void WriteTone(const std::string& path, const Tone& tone, int format = 0);
void WriteSamples(const std::string& path, int sampleRate, int channels, const std::vector<float>& samples,
                  int format = 0);
// Runs a shell command; true when it exits 0.
bool RunCommand(const std::string& command);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One channel of a stereo capture and the stretch of it that is not silent.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    bool found = false;
    std::size_t Length() const { return found ? last - first + 1 : 0; }
};
constexpr float Quiet = 1e-4f;
Span ActiveSpan(const std::vector<float>& side, float threshold = Quiet);
float Peak(const std::vector<float>& side);
// Frequency from the first and last rising zero crossing of the active span.
double Frequency(const std::vector<float>& side, int sampleRate);
// Longest run of quiet samples inside the active span.
std::size_t LongestQuietRun(const std::vector<float>& side, float threshold = Quiet);

struct Capture {
    std::vector<float> left;
    std::vector<float> right;
};

// A sound system whose output SDL writes to a file (the disk driver), so the test hears what a
// player would. Finish() closes the device and reads the capture.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Sound Load(const std::string& name, const Tone& tone);
    // Starts paused, sets the mode, runs `beforeStart` (panning, volume ...), then lets it play.
    Channel Play(Sound sound, std::uint32_t mode = ChannelLoopOff | Channel2D,
                 const std::function<void(Channel)>& beforeStart = {});
    // Waits (up to a few seconds, for slow machines) until the channel has ended.
    static bool WaitUntilEnded(Channel channel);
    static void Listen(int milliseconds);
    Capture Finish();

    TempFolder folder;
    SoundSystem system;
    int sampleRate = 0;
    bool released = false;
};

} // namespace vesk::soundtest
