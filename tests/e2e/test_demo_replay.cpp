// The demo game played through from a committed recording, headless and exact: the same reports
// in the same frames, the same final digest and the same pictures as when the recording was made,
// on any machine, with no display server (DISPLAY unset).
//
// After a change that moves what the demo does (a script, a scene, the physics), replay the
// recording with --digest and the two --screenshot-at options below, look at the pictures, and
// commit the new digest and pictures beside the recording.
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

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
const fs::path Recordings = VESK_RECORDINGS_DIR;

// A picture as ImageMagick decodes it: 8-bit RGB, row 0 at the top.
std::string Rgb(const fs::path& png) {
    const fs::path raw = fs::temp_directory_path() / ("vesk-replay-" + std::to_string(getpid()) + ".rgb");
    const CommandResult decoded =
        RunCommand("/usr/bin/convert '" + png.string() + "' -depth 8 'rgb:" + raw.string() + "'");
    std::ifstream file(raw, std::ios::binary);
    std::string pixels{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    fs::remove(raw);
    return decoded.status == 0 ? pixels : "";
}

// The largest difference of one channel of one pixel; 256 when the sizes differ.
int LargestDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(
            largest, std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))));
    return largest;
}

// Whether the captured stereo float sound holds an audible sample between two frames (1/60 s each, 48 kHz).
bool AudibleBetween(const fs::path& capture, int firstFrame, int lastFrame) {
    std::ifstream file(capture, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(firstFrame) * 800 * 2 * sizeof(float));
    float sample = 0;
    for (long n = 0; n < (lastFrame - firstFrame) * 800L * 2 &&
                     file.read(reinterpret_cast<char*>(&sample), sizeof sample);
         ++n)
        if (std::abs(sample) > 0.01f) return true;
    return false;
}

std::vector<std::string> Reports(const std::string& output) {
    std::vector<std::string> reports;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[Quillfern] ", 0) == 0) reports.push_back(line.substr(12));
    return reports;
}

std::string Tail(const std::string& text) {
    return text.size() < 4000 ? text : text.substr(text.size() - 4000);
}
} // namespace

TEST(DemoReplay, PlaysFromTheTitleThroughTheLevelAndBackAndQuitsExactly) {
    unsetenv("DISPLAY");
    const fs::path work = fs::temp_directory_path() / ("vesk-demo-replay-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path sound = work / "sound.raw", title = work / "title.png", level = work / "level.png";
    ChildProcess engine({VESK_EXECUTABLE, "--headless", "--replay", (Recordings / "demo-play.rec").string(),
                         "--digest", "--screenshot-at", "80", title.string(), "--screenshot-at", "300",
                         level.string()},
                        fs::path(VESK_GAME_DIR) / "bin",
                        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}});
    // Escape on the title quits the game, which ends with status 0 (only a hang runs into this bound).
    ASSERT_EQ(engine.Wait(240s), 0) << Tail(engine.ErrorOutput());
    const std::string log = engine.ErrorOutput();

    // A click skips the intro; the Play button, picked under the cursor, opens the level; running
    // right collects the first coin; Space jumps; Escape goes back to the title (without the intro)
    // and Escape there quits.
    const std::vector<std::string> expected{"Intro playing",
                                            "Title menu shown",
                                            "Menu: Play Button",
                                            "Level started with 8 coins",
                                            "Coin collected: score 100",
                                            "Jump",
                                            "Back to the title",
                                            "Title menu shown",
                                            "Menu: Quit Button"};
    EXPECT_EQ(Reports(engine.Output()), expected) << engine.Output();

    // The state at the end is the one the recording reached when it was committed.
    std::smatch digest;
    ASSERT_TRUE(
        std::regex_search(log, digest, std::regex(R"(\[Run\] Digest ([0-9a-f]{16} after frame \d+))")))
        << Tail(log);
    std::ifstream committed(Recordings / "demo-play.digest");
    std::string expectedDigest;
    std::getline(committed, expectedDigest);
    EXPECT_EQ(digest[1].str(), expectedDigest);

    // The lit Play button and the level after the first coin (score, player's place), as committed.
    EXPECT_LE(LargestDifference(Rgb(title), Rgb(Recordings / "demo-title-frame80.png")), 1);
    EXPECT_LE(LargestDifference(Rgb(level), Rgb(Recordings / "demo-level-frame300.png")), 1);

    // The title is silent; the level has its music.
    EXPECT_FALSE(AudibleBetween(sound, 30, 80)) << "the title makes a sound";
    EXPECT_TRUE(AudibleBetween(sound, 200, 300)) << "the level plays no sound";
    fs::remove_all(work);
}
