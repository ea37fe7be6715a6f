// The real engine executable on a private X display, its sound output captured by SDL's disk driver:
// a script plays a clip, and focus loss pauses it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/AppWindow.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace vesk;
using namespace std::chrono_literals;

namespace {

constexpr int SampleRate = 48000; // what the engine asks of SDL; the disk driver grants it

// One scene: a scripted speaker, and a source stored as playing that must stay silent.
void WriteSoundGame(const GameFolder& game) {
    game.WriteConfig(R"({"Title": "Sound", "Width": 320, "Height": 180,
                         "Scene": "../Assets/Scenes/Sound.scene", "Fullscreen": false, "Graphics Quality": "Low"})");
    game.Write("Assets/Scenes/Sound.scene", R"({"Entities": [
        {"Components": {"Name": {"name": "Speaker"}, "ScriptComponent": {"className": "AudioGame.Speaker"}}},
        {"Components": {"Name": {"name": "Stored"},
                        "AudioSource": {"audioClipUUID": "hum-clip", "isPlaying": true, "isLooping": true}}}]})");
    soundtest::Tone tone; // 1000 Hz, 50 ms, looped by the script
    game.Write("Assets/Sounds/tone.wav.meta", "UUID: tone-clip\n");
    soundtest::WriteTone((game.Root() / "Assets/Sounds/tone.wav").string(), tone);
    tone.frequencies = {300.0};
    game.Write("Assets/Sounds/hum.wav.meta", "UUID: hum-clip\n");
    soundtest::WriteTone((game.Root() / "Assets/Sounds/hum.wav").string(), tone);
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    game.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_AUDIO_GAME_DLL);
}

// The longest stretch of silence between the first and the last sound, and where it ends.
struct QuietRun {
    std::size_t length = 0;
    std::size_t end = 0;
};

QuietRun LongestQuietRun(const std::vector<float>& side) {
    const soundtest::Span span = soundtest::ActiveSpan(side);
    QuietRun longest;
    std::size_t run = 0;
    for (std::size_t i = span.first; span.found && i <= span.last; ++i) {
        run = std::fabs(side[i]) <= soundtest::Quiet ? run + 1 : 0;
        if (run > longest.length) longest = {run, i + 1};
    }
    return longest;
}

class SoundGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.Ready());
        WriteSoundGame(game);
    }
    // Starts the engine with its output going to the capture file; waits until the script played.
    std::string Start() {
        auto environment = x.Environment();
        environment["SDL_AUDIODRIVER"] = "disk";
        environment["SDL_DISKAUDIOFILE"] = CapturePath();
        engine = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_EXECUTABLE}, game.Bin(), environment);
        const auto window = x.FindWindow(WindowCaption, 20s);
        EXPECT_TRUE(window) << engine->ErrorOutput();
        EXPECT_TRUE(WaitUntil([&] { return engine->ErrorOutput().find("[AudioGame] playing True") != std::string::npos; }, 10s))
            << engine->ErrorOutput();
        return window.value_or("");
    }
    void Close(const std::string& window) {
        x.Run("wmctrl -i -c " + window);
        EXPECT_EQ(engine->Wait(10s), 0) << engine->ErrorOutput();
    }
    std::string CapturePath() const { return (game.Root() / "capture.raw").string(); }
    soundtest::Capture ReadCapture() const {
        soundtest::Capture capture;
        std::ifstream file(CapturePath(), std::ios::binary);
        float frame[2];
        while (file.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            capture.left.push_back(frame[0]);
            capture.right.push_back(frame[1]);
        }
        return capture;
    }

    XSession x;
    GameFolder game;
    std::unique_ptr<ChildProcess> engine;
};

TEST_F(SoundGame, AClipAScriptPlaysIsInTheOutputAndAStoredSourceStaysSilent) {
    const std::string window = Start();
    ASSERT_FALSE(window.empty());
    // The output is written as it is mixed, which a loaded machine may do late: wait for a third of a
    // second of it rather than for a fixed time.
    const auto loopHeard = [&] {
        const soundtest::Span heard = soundtest::ActiveSpan(ReadCapture().left);
        return heard.found && heard.Length() >= static_cast<std::size_t>(SampleRate / 3);
    };
    EXPECT_TRUE(WaitUntil(loopHeard, 10s)) << "a third of a second of sound in the captured output";
    Close(window);

    const soundtest::Capture capture = ReadCapture();
    const soundtest::Span span = soundtest::ActiveSpan(capture.left);
    ASSERT_TRUE(span.found) << capture.left.size() << " frames captured, all silent";
    EXPECT_GE(span.Length(), static_cast<std::size_t>(SampleRate / 4)) << "the loop sounds on";
    EXPECT_NEAR(soundtest::Peak(capture.left), 0.5f, 0.01f);
    EXPECT_NEAR(soundtest::Frequency(capture.left, SampleRate), 1000.0, 2.0);
    // The script plays the clip and then pans it, two calls: the mixer may run once in between, so the
    // first block of the sound (512 frames) may still reach both sides. After it the right side stays
    // silent: hard left, and the stored source's hum never starts.
    constexpr std::size_t FirstBlock = 512;
    const std::vector<float> rightAfterFirstBlock(
        capture.right.begin() + static_cast<std::ptrdiff_t>(std::min(span.first + FirstBlock, capture.right.size())),
        capture.right.end());
    EXPECT_EQ(soundtest::Peak(rightAfterFirstBlock), 0.0f) << "hard left, and the stored source's hum never starts";
    EXPECT_EQ(engine->ErrorOutput().find("[AssetManager] Failed to load"), std::string::npos) << engine->ErrorOutput();
}

TEST_F(SoundGame, LosingFocusPausesTheSoundAndRegainingItResumes) {
    const std::string window = Start();
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(400ms);
    ChildProcess other({"/usr/bin/xeyes"}, game.Root(), x.Environment());
    const auto otherWindow = x.FindWindow("xeyes", 10s);
    ASSERT_TRUE(otherWindow);
    x.Run("xdotool windowfocus " + *otherWindow);
    auto hidden = [&] {
        return x.Run("xprop -id " + window + " _NET_WM_STATE").output.find("HIDDEN") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(hidden, 5s));
    std::this_thread::sleep_for(600ms);
    x.Run("wmctrl -i -a " + window);
    ASSERT_TRUE(WaitUntil([&] { return !hidden(); }, 5s));
    std::this_thread::sleep_for(400ms);
    Close(window);

    const soundtest::Capture capture = ReadCapture();
    const QuietRun pause = LongestQuietRun(capture.left);
    EXPECT_GE(pause.length, static_cast<std::size_t>(SampleRate * 4 / 10)) << "silent while the window is away";
    const soundtest::Span span = soundtest::ActiveSpan(capture.left);
    ASSERT_TRUE(span.found);
    EXPECT_GE(span.last, pause.end + SampleRate / 5) << "sounding again once the window is back";
}

} // namespace
