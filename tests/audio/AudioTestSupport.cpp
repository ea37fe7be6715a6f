/*
 * Provides a game whose sound output goes to a file, and the measurements that turn the recorded
 * samples into levels a test can compare. A test adds sound files, calls Start, plays and waits in
 * real time, and calls Finish to get the samples. Start stores the sample rate that the measuring
 * functions need, so it has to come before them.
 */
#include "tests/audio/AudioTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "assets/AssetManager.h"
#include "tests/support/RunningGame.h"

namespace vesk::audiotest {

namespace fs = std::filesystem;

// Takes the peak of each 10 ms block, joins neighbours of like level into runs, and keeps runs of
// three blocks or more. Block peaks 0 0 0 .5 .5 .5 .5 .3 .2 .2 .2 give .5 and .2: the leading
// silence and the single .3 are dropped. Silence after a sound is kept as a level of 0.
std::vector<float> Plateaus(const std::vector<float>& side, int sampleRate, float tolerance) {
    // At 48000 Hz a block is 480 samples. A rate below 100 gives 0, and the loop condition then
    // skips the work.
    const std::size_t block = static_cast<std::size_t>(sampleRate / 100);
    constexpr std::size_t MinBlocks = 3;
    struct Run {
        float level;
        std::size_t blocks;
    };
    std::vector<Run> runs;
    for (std::size_t start = 0; block > 0 && start + block <= side.size(); start += block) {
        float peak = 0;
        for (std::size_t i = start; i < start + block; ++i) peak = std::max(peak, std::fabs(side[i]));
        if (!runs.empty() && std::fabs(runs.back().level - peak) <= tolerance)
            ++runs.back().blocks;
        else
            runs.push_back({peak, 1});
    }
    std::vector<float> levels;
    for (const Run& run : runs) {
        if (run.blocks < MinBlocks) continue; // a glide or a block the sound starts or ends in
        // Equal levels parted only by a short dip count as one plateau.
        if (!levels.empty() && std::fabs(levels.back() - run.level) <= tolerance) continue;
        if (levels.empty() && run.level <= tolerance) continue; // silence before the first sound
        levels.push_back(run.level);
    }
    return levels;
}

// The start is found in `reference`, so a silent side can be measured against the other one.
// Returns -1 when the reference holds no sound.
float SettledPeak(const std::vector<float>& side, const std::vector<float>& reference, int sampleRate) {
    const soundtest::Span span = soundtest::ActiveSpan(reference);
    if (!span.found) return -1.0f;
    const std::size_t from = span.first + static_cast<std::size_t>(sampleRate / 50);
    float peak = 0;
    for (std::size_t i = from; i < side.size(); ++i) peak = std::max(peak, std::fabs(side[i]));
    return peak;
}

std::string PlateauText(const std::vector<float>& levels) {
    std::ostringstream text;
    for (float level : levels) text << level << " ";
    return text.str();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void AudioGame::SetUp() {
    fs::create_directories(folder.Path("Assets/Sounds"));
    fs::create_directories(folder.Path("bin"));
    previousDirectory = fs::current_path().string();
    fs::current_path(folder.Path("bin"));
    // Both variables must be set before the sound output opens in Start.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", folder.Path("capture.raw").c_str(), 1);
    game = std::make_unique<GameContext>();
}

void AudioGame::TearDown() {
    // The game is destroyed while its relative paths still resolve from bin/.
    game.reset();
    fs::current_path(previousDirectory);
}

std::string AudioGame::AddTone(const std::string& name, const Tone& tone) {
    soundtest::WriteTone(SoundPath(name), tone);
    const std::string uuid = name + "-clip";
    std::ofstream(SoundPath(name) + ".meta") << "UUID: " << uuid << "\n";
    return uuid;
}

std::string AudioGame::AddFile(const std::string& name, const std::string& bytes) {
    std::ofstream(SoundPath(name), std::ios::binary) << bytes;
    return SoundPath(name);
}

void AudioGame::Start() {
    // The scan comes first because Init preloads from the paths it registers.
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");
    Wrapper().Init(RunningGame().assets);
    ASSERT_TRUE(Wrapper().Initialised());
    SoundOutputInfo info;
    ASSERT_EQ(SoundSystemGetOutputInfo(Wrapper().coreSystem, info), SoundResult::Ok);
    ASSERT_STREQ(info.driver, "disk");
    sampleRate = info.sampleRate;
}

Capture AudioGame::Finish() {
    // Shutting down first ends the writing, so the file is complete when read.
    Wrapper().Shutdown();
    Capture capture;
    std::ifstream file(folder.Path("capture.raw"), std::ios::binary);
    float frame[2];
    while (file.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        capture.left.push_back(frame[0]);
        capture.right.push_back(frame[1]);
    }
    return capture;
}

void AudioGame::Listen(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Steps take no playing time; a sound must first end during Listen before a step can prune it.
void AudioGame::Step(int steps) {
    for (int i = 0; i < steps; ++i) Audio().Update();
}

bool AudioGame::HasChannel(Entity entity, const std::string& clip) const {
    auto forEntity = game->audio.channels.find(entity);
    return forEntity != game->audio.channels.end() && forEntity->second.contains(ChannelKey(clip, entity));
}

} // namespace vesk::audiotest
