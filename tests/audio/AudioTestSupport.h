#pragma once
// A fresh game with its sound output captured by SDL's disk driver: sound files written into a
// temporary game folder (the process works in its bin/, as the engine does), the sound wrapper
// initialised over them, and the captured signal read back as plateaus of level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/engine/GameContext.h"
#include "audio/AudioSystem.h"
#include "audio/FMODWrapper.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/LogCapture.h"

namespace vesk::audiotest {

using soundtest::Capture;
using soundtest::Tone;

// The level of each stretch of at least 30 ms at which a side holds steady (peak per 10 ms block),
// in order, without the silence before the first sound.
std::vector<float> Plateaus(const std::vector<float>& side, int sampleRate, float tolerance = 0.01f);
// Peak of `side` after its first sound has settled (the first 20 ms skipped), over the rest.
float SettledPeak(const std::vector<float>& side, const std::vector<float>& reference, int sampleRate);
std::string PlateauText(const std::vector<float>& levels);
// The whole file, empty when it cannot be read.
std::string ReadFile(const std::string& path);

class AudioGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a tone to "../Assets/Sounds/<name>" with the meta file "UUID: <name>-clip"; returns
    // the UUID.
    std::string AddTone(const std::string& name, const Tone& tone = {});
    // Writes any file under "../Assets/Sounds/" (no meta file: the start-up scan writes one).
    std::string AddFile(const std::string& name, const std::string& bytes);
    static std::string SoundPath(const std::string& name) { return "../Assets/Sounds/" + name; }
    // The start-up of audio: the asset scan, then the wrapper's Init with its preload.
    void Start();
    // Ends the output and reads what it played.
    Capture Finish();
    static void Listen(int milliseconds);
    // Runs the audio system's per-step update `steps` times.
    void Step(int steps = 1);

    AudioSystem& Audio() { return *game->systems.audioSystem; }
    FMODWrapper& Wrapper() { return game->audio; }
    Coordinator& World() { return game->coordinator; }
    bool HasChannel(Entity entity, const std::string& clip) const;

    // The sound chatter the tests read is debug output of the log.
    ScopedLogThreshold debugLines{LogLevel::Debug};
    soundtest::TempFolder folder;
    std::string previousDirectory;
    std::unique_ptr<GameContext> game;
    int sampleRate = 0;
};

} // namespace vesk::audiotest
