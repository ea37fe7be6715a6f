// The real engine without a display server: DISPLAY is unset for the whole program, so nothing here
// can reach an X server. A small game (one script, one sound, one shape) shows what a headless run
// and a replay give the game: frames, input, sound, screenshots, the exit status and the digest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"

using namespace std::chrono_literals;

namespace {
// Generous: a loaded 2-core machine starts Mono and llvmpipe slowly. Only catches a hang.
constexpr auto Patience = 45s;

const char* ProbeScene = R"({"Entities": [
  {"Active": true, "Components": {
    "Name": {"name": "Main Camera"},
    "Transform": {"position": {"x": 0, "y": 0, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1}},
    "Camera": {"zoom": 1.0, "width": 1920.0, "height": 1080.0, "isMainCamera": true, "isActive": true}}},
  {"Active": true, "Components": {
    "Name": {"name": "Probe"},
    "Transform": {"position": {"x": 0, "y": 0, "z": 0}, "scale": {"x": 1000, "y": 1000, "z": 1}},
    "Renderer": {"mesh": 1},
    "ScriptComponent": {"className": "Probes.RunProbe", "parameters": {
      "quitAtFrame": {"type": "Int", "value": QUIT_AT}, "quitStatus": {"type": "Int", "value": 7}}}}}
]})";

// A recording of `frames` frames of 1/60 s; the A key goes down after frame 3 and up after frame 6.
std::string ProbeRecording(int frames, std::uint32_t seed = 99) {
    std::string text = "vesk-input 1\nseed " + std::to_string(seed) + "\n";
    for (int frame = 1; frame <= frames; ++frame) {
        text += "frame 0.016666666666666666\n";
        if (frame == 3) text += "key 65 1\n";
        if (frame == 6) text += "key 65 0\n";
    }
    return text;
}

struct EngineRun {
    int status = -1;
    std::string log; // the engine's standard error
    std::string output;
    // The lines of the log that contain `text`, in order.
    std::vector<std::string> Lines(const std::string& text) const {
        std::vector<std::string> lines;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) lines.push_back(line);
        return lines;
    }
    std::string Digest() const {
        std::smatch match;
        static const std::regex digest(R"(\[Run\] Digest ([0-9a-f]{16}) after frame (\d+))");
        return std::regex_search(log, match, digest) ? match[1].str() + " @" + match[2].str() : "";
    }
    // The last frame the probe reported before the first line containing `text`: 0 when none.
    int FrameBefore(const std::string& text) const {
        int frame = 0;
        std::istringstream in(log);
        for (std::string line; std::getline(in, line);) {
            if (line.find(text) != std::string::npos) return frame;
            if (line.rfind("probe frame ", 0) == 0) frame = std::stoi(line.substr(12));
        }
        return 0;
    }
};

class HeadlessGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }

    void SetUp() override { WriteGame(0); }

    void WriteGame(int quitAt) {
        game.WriteConfig(R"({"Title": "Headless", "Width": 320, "Height": 180, "Log Level": "debug",
                             "Scene": "../Assets/Scenes/Probe.scene", "Fullscreen": false})");
        game.Write("Assets/Scenes/Probe.scene",
                   std::regex_replace(ProbeScene, std::regex("QUIT_AT"), std::to_string(quitAt)));
        if (std::filesystem::is_symlink(game.Bin() / "Shaders")) return; // written once already
        game.Link("bin/Shaders", VESK_SHADER_DIR);
        game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
        game.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_PROBE_DLL);
        // A quarter of a second of tone: its channel ends a few frames into the run.
        if (!std::filesystem::exists(game.Root() / "Assets/Sounds/tone.wav")) {
            std::filesystem::create_directories(game.Root() / "Assets/Sounds");
            ASSERT_EQ(RunCommand("sox -n -r 48000 -c 1 -b 16 '" +
                                 (game.Root() / "Assets/Sounds/tone.wav").string() +
                                 "' synth 0.25 sine 440 vol 0.5")
                          .status,
                      0);
        }
    }

    std::filesystem::path File(const std::string& name) const { return game.Root() / name; }

    EngineRun Start(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
        arguments.insert(arguments.begin(), VESK_EXECUTABLE);
        if (!environment.contains("SDL_AUDIODRIVER")) environment["SDL_AUDIODRIVER"] = "dummy";
        ChildProcess engine(arguments, game.Bin(), environment);
        EngineRun run;
        const std::optional<int> status = engine.Wait(Patience);
        run.status = status.value_or(-1000);
        run.log = engine.ErrorOutput();
        run.output = engine.Output();
        return run;
    }

    // Picture files through ImageMagick, as 8-bit RGB: width, height, then the pixels.
    static std::string Pixels(const std::filesystem::path& png) {
        return RunCommand("/usr/bin/convert '" + png.string() +
                          "' -depth 8 rgb:- | od -An -v -tu1 | tr -s ' \\n' ' '")
            .output;
    }
    static std::string Size(const std::filesystem::path& png) {
        return RunCommand("/usr/bin/identify -format '%wx%h' '" + png.string() + "'").output;
    }

    GameFolder game;
};

std::string Tail(const std::string& text) {
    return text.size() < 4000 ? text : text.substr(text.size() - 4000);
}
} // namespace

// No display: the run starts, its script runs frame after frame, the shape is drawn into a
// framebuffer of the configured size, and the sound goes to SDL's disk driver.
TEST_F(HeadlessGame, RunsDrawsAndSoundsWithoutADisplay) {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    const std::filesystem::path capture = File("sound.raw");
    const EngineRun run =
        Start({"--headless", "--frames", "30", "--screenshot-at", "20", File("shot.png").string()},
              {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture.string()}});
    ASSERT_EQ(run.status, 0) << Tail(run.log);
    EXPECT_EQ(run.Lines("probe frame ").size(), 30u) << "--frames 30 runs exactly 30 frames";
    EXPECT_EQ(run.Lines("probe frame 30 ").size(), 1u);
    EXPECT_EQ(run.Lines("probe random ").at(0).find("replay True"), std::string::npos);
    EXPECT_EQ(run.Lines("[Run]").size(), 0u) << Tail(run.log);
    EXPECT_EQ(run.Lines("[Application]").size(), 0u) << Tail(run.log);

    EXPECT_EQ(Size(File("shot.png")), "320x180");
    // The triangle's colours fill the middle; the cleared background is light.
    const std::string middle = RunCommand("/usr/bin/convert '" + File("shot.png").string() +
                                          "' -crop 1x1+160+100 -depth 8 txt:- | tail -1")
                                   .output;
    EXPECT_EQ(middle.find("#FFFFFF"), std::string::npos) << middle;

    // The tone (amplitude 0.5) reached the capture on the left and right alike.
    std::ifstream sound(capture, std::ios::binary);
    float sample = 0, loudest = 0;
    while (sound.read(reinterpret_cast<char*>(&sample), sizeof sample))
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 0.2f) << "no tone in the captured sound";
}

// Two replays of one recording: the same frames, input, random numbers, sound ends, pictures and
// digest, however fast each ran.
TEST_F(HeadlessGame, TwoReplaysOfOneRecordingEndInTheSameState) {
    game.Write("play.rec", ProbeRecording(40));
    EngineRun runs[2];
    for (int i = 0; i < 2; ++i) {
        const std::string shot = File("replay" + std::to_string(i) + ".png").string();
        runs[i] = Start(
            {"--headless", "--replay", File("play.rec").string(), "--digest", "--screenshot-at", "25", shot},
            {{"SDL_AUDIODRIVER", "disk"},
             {"SDL_DISKAUDIOFILE", File("sound" + std::to_string(i) + ".raw").string()}});
        ASSERT_EQ(runs[i].status, 0) << Tail(runs[i].log);
    }
    for (const EngineRun& run : runs) {
        EXPECT_EQ(run.Lines("probe frame ").size(), 40u) << "the replay ends with the recording";
        EXPECT_EQ(run.Lines("probe random ").at(0).find("replay True") != std::string::npos, true);
        // A down after frame 3 is seen in frames 4, 5 and 6; the up after frame 6 ends it.
        EXPECT_EQ(run.Lines("probe frame 6 held 3").size(), 1u) << Tail(run.log);
        EXPECT_EQ(run.Lines("probe frame 40 held 3").size(), 1u);
        EXPECT_EQ(run.Lines("[Run] The recording \"" + File("play.rec").string() + "\" ended after frame 40")
                      .size(),
                  1u);
        // 0.25 s of sound is 15 frames of 1/60 s: it ends in the 15th frame's mix, and that frame's
        // audio step (before its scripts run) lets the channel go.
        EXPECT_EQ(run.FrameBefore("Channel ended: "), 14) << Tail(run.log);
    }
    EXPECT_EQ(runs[0].Lines("probe random "), runs[1].Lines("probe random "))
        << "Game.Random is seeded from the recording";
    EXPECT_EQ(runs[0].Lines("probe "), runs[1].Lines("probe "));
    EXPECT_NE(runs[0].Digest(), "");
    EXPECT_EQ(runs[0].Digest(), runs[1].Digest());
    EXPECT_EQ(Pixels(File("replay0.png")), Pixels(File("replay1.png")));
    EXPECT_EQ(ReadFile(File("sound0.raw")), ReadFile(File("sound1.raw"))) << "the replays' sound differs";
    EXPECT_GT(ReadFile(File("sound0.raw")).size(), 40u * 800 * 8 - 8)
        << "40 frames of 1/60 s at 48 kHz, stereo float";

    // Another seed draws other numbers.
    game.Write("other.rec", ProbeRecording(5, 100));
    const EngineRun other = Start({"--headless", "--replay", File("other.rec").string()});
    EXPECT_NE(other.Lines("probe random "), runs[0].Lines("probe random "));
}

// The script's quit status is the process's; the replay stops at that frame, before the recording's end.
TEST_F(HeadlessGame, QuitsWithTheStatusTheScriptGave) {
    WriteGame(12);
    game.Write("play.rec", ProbeRecording(40));
    const EngineRun replay = Start({"--headless", "--replay", File("play.rec").string()});
    EXPECT_EQ(replay.status, 7) << Tail(replay.log);
    EXPECT_EQ(replay.Lines("probe frame ").size(), 12u);
    EXPECT_EQ(replay.Lines("ended after frame").size(), 0u) << "the game quit before the recording ended";
    const EngineRun headless = Start({"--headless", "--frames", "100"});
    EXPECT_EQ(headless.status, 7);
    EXPECT_EQ(headless.Lines("probe frame ").size(), 12u);
}

// --until stops after the frame whose log line holds the text; --frames cuts a replay short.
TEST_F(HeadlessGame, StopsAtALogLineOrAFrameCount) {
    game.Write("play.rec", ProbeRecording(40));
    const EngineRun until =
        Start({"--headless", "--replay", File("play.rec").string(), "--until", "frame 9 held"});
    EXPECT_EQ(until.status, 0);
    EXPECT_EQ(until.Lines("probe frame ").size(), 9u) << Tail(until.log);
    EXPECT_EQ(until.Lines("[Run] Stopped after frame 9: a log line contained \"frame 9 held\"").size(), 1u);
    const EngineRun frames = Start({"--headless", "--replay", File("play.rec").string(), "--frames", "5",
                                    "--screenshot-at", "8", File("late.png").string()});
    EXPECT_EQ(frames.Lines("probe frame ").size(), 5u);
    EXPECT_EQ(frames
                  .Lines("[Run] warning: No screenshot \"" + File("late.png").string() +
                         "\" of frame 8: the run ended after frame 5")
                  .size(),
              1u)
        << Tail(frames.log);
}

// A recording that cannot be replayed ends the run at once, with status 1 and the reason; so does a
// bad command line, with status 2.
TEST_F(HeadlessGame, RefusesARecordingItCannotReplayAndABadCommandLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"vesk-input 2\nseed 1\nframe 0.1\n",
         "is a recording of format version 2; this engine reads version 1"},
        {"vesk-input 1\nseed 1\nframe 0.1\nkey 65\n", "line 4: \"key\" takes a key code and an action"},
    };
    for (const Case& c : cases) {
        game.Write("bad.rec", c.text);
        const EngineRun run = Start({"--headless", "--replay", File("bad.rec").string()});
        EXPECT_EQ(run.status, 1) << c.text;
        EXPECT_EQ(
            run.Lines("[Run] error: The recording \"" + File("bad.rec").string() + "\" " + c.message).size(),
            1u)
            << Tail(run.log);
        EXPECT_EQ(run.Lines("probe frame ").size(), 0u);
    }
    const EngineRun missing = Start({"--headless", "--replay", File("none.rec").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.Lines("\" cannot be read").size(), 1u) << Tail(missing.log);

    const EngineRun badLine = Start({"--headless", "--frames", "none"});
    EXPECT_EQ(badLine.status, 2);
    EXPECT_EQ(
        badLine.Lines("[Application] error: Bad command line: \"--frames\" takes a whole number").size(), 1u)
        << Tail(badLine.log);
}

// A headless run writes a recording that replays to the same script-visible frames.
TEST_F(HeadlessGame, ARecordedHeadlessRunReplays) {
    const EngineRun recorded = Start({"--headless", "--record", File("run.rec").string(), "--frames", "20"});
    ASSERT_EQ(recorded.status, 0) << Tail(recorded.log);
    const std::string text = ReadFile(File("run.rec"));
    EXPECT_EQ(text.rfind("vesk-input 1\nseed ", 0), 0u) << text.substr(0, 100);
    EngineRun replays[2];
    for (EngineRun& replay : replays) {
        replay = Start({"--headless", "--replay", File("run.rec").string(), "--digest"});
        ASSERT_EQ(replay.status, 0) << Tail(replay.log);
        EXPECT_EQ(replay.Lines("probe frame ").size(), 20u);
    }
    const auto drawn = [](const EngineRun& run) {
        const std::vector<std::string> lines = run.Lines("probe random ");
        return lines.empty() ? std::string() : lines[0].substr(0, lines[0].find(" replay"));
    };
    EXPECT_NE(drawn(recorded), "");
    EXPECT_EQ(drawn(recorded), drawn(replays[0])) << "the recording keeps the seed";
    EXPECT_EQ(replays[0].Digest(), replays[1].Digest());
}
