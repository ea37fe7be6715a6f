// Plays the demo game as a player does: the real engine on a private X display, driven by xdotool,
// watched through what its scripts report on the standard output stream and through screenshots.
// The play is recorded and replayed without a display; the whole play-through replays from a
// committed recording in test_demo_replay.cpp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XSession.h"

using namespace vesk;
using namespace std::chrono_literals;

namespace {
// The engine may run at a few frames per second on a loaded machine: every wait is generous, and
// none is a fixed sleep.
constexpr auto Patience = 30s;

// A screenshot of the window: 8-bit RGB, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Reads the binary PPM that ImageMagick writes ("P6", width, height, 255, then the pixels).
std::optional<Picture> ReadPpm(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    if (!(file >> magic >> picture.width >> picture.height >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    file.get(); // the one white-space byte before the pixels
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!file.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size())))
        return std::nullopt;
    return picture;
}

// Whether the captured output (stereo 32-bit float frames, as SDL's disk driver writes what the
// engine mixes) has an audible sample after its first `from` bytes.
bool AudibleAfter(const std::filesystem::path& capture, std::uintmax_t from) {
    std::ifstream file(capture, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from - from % sizeof(float)));
    float sample = 0;
    while (file.read(reinterpret_cast<char*>(&sample), sizeof sample))
        if (std::abs(sample) > 0.01f) return true;
    return false;
}

std::uintmax_t SizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

// A rectangle of the window, in pixels from its top-left corner.
struct Area {
    int x0, y0, x1, y1;
};

// Mean absolute difference per channel (0 ... 255) of two pictures inside an area.
double Difference(const Picture& a, const Picture& b, Area area) {
    if (a.width != b.width || a.height != b.height) return 255.0;
    double sum = 0;
    long count = 0;
    for (int y = std::max(area.y0, 0); y < std::min(area.y1, a.height); ++y)
        for (int x = std::max(area.x0, 0); x < std::min(area.x1, a.width); ++x)
            for (int c = 0; c < 3; ++c, ++count) {
                const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3 + c;
                sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
            }
    return count ? sum / count : 0.0;
}

// The demo game running on its own display.
class DemoGame : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(VESK_GAME_DIR) / "Assets/Scenes/Main.scene"));
        ASSERT_TRUE(x.Ready());
        // The sound the game makes goes to a file.
        auto environment = x.Environment();
        environment["SDL_AUDIODRIVER"] = "disk";
        environment["SDL_DISKAUDIOFILE"] = capture.string();
        engine = std::make_unique<ChildProcess>(std::vector<std::string>{VESK_EXECUTABLE, "--record", recording.string()},
                                                std::filesystem::path(VESK_GAME_DIR) / "bin", environment);
        const auto found = x.FindWindow(WindowCaption, Patience);
        ASSERT_TRUE(found) << Diagnose();
        window = *found;
        x.Run("xdotool windowfocus --sync " + window);
        ASSERT_NE(x.Run("xdotool getwindowgeometry " + window).output.find("1280x720"), std::string::npos);
    }

    void TearDown() override {
        engine.reset();
        std::filesystem::remove(capture);
        std::filesystem::remove(recording);
    }

    std::string Diagnose() const {
        return "\nwhat the game reported:\n" + Reports() + "\nengine errors (last part):\n" +
               Tail(engine->ErrorOutput(), 3000);
    }
    static std::string Tail(const std::string& text, std::size_t length) {
        return text.size() <= length ? text : text.substr(text.size() - length);
    }
    // The scripts' own lines on the standard output stream.
    std::string Reports() const {
        std::istringstream lines(engine->Output());
        std::string line, reports;
        while (std::getline(lines, line))
            if (line.rfind("[Quillfern] ", 0) == 0) reports += line + "\n";
        return reports;
    }
    std::size_t CountReports(const std::string& report) const {
        const std::string all = Reports();
        std::size_t count = 0;
        for (std::size_t at = all.find("[Quillfern] " + report + "\n"); at != std::string::npos;
             at = all.find("[Quillfern] " + report + "\n", at + 1))
            ++count;
        return count;
    }
    // Waits until the game has reported `report` (a whole line) `times` times.
    bool AwaitReport(const std::string& report, std::size_t times = 1) {
        return WaitUntil([&] { return CountReports(report) >= times; }, Patience);
    }

    std::optional<Picture> Screenshot() {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("vesk-demo-" + std::to_string(getpid()) + ".ppm");
        const CommandResult shot = x.Run("/usr/bin/import -window " + window + " -depth 8 ppm:" + file.string());
        std::optional<Picture> picture = shot.status == 0 ? ReadPpm(file) : std::nullopt;
        std::filesystem::remove(file);
        return picture;
    }
    // Waits until the picture inside `area` differs from `before` by more than `threshold`.
    bool AwaitChange(const Picture& before, Area area, double threshold) {
        return WaitUntil(
            [&] {
                const std::optional<Picture> now = Screenshot();
                return now && Difference(before, *now, area) > threshold;
            },
            Patience);
    }

    // Waits until two screenshots in a row agree inside `area` (what a frame drew has settled) and
    // gives the last one.
    std::optional<Picture> AwaitSteady(Area area) {
        std::optional<Picture> last = Screenshot(), steady;
        WaitUntil(
            [&] {
                std::optional<Picture> now = Screenshot();
                if (now && last && Difference(*last, *now, area) < 0.5) steady = now;
                last = now;
                return steady.has_value();
            },
            Patience);
        return steady;
    }

    void Key(const std::string& action) { x.Run("xdotool " + action); }
    // Holds a key (or, with "mouse", the left button) until the game reports `report`: a frame that
    // takes long sees it all the same.
    bool HoldUntil(const std::string& key, const std::string& report, std::size_t times = 1) {
        const bool mouse = key == "mouse";
        Key(mouse ? "mousedown 1" : "keydown " + key);
        const bool seen = AwaitReport(report, times);
        Key(mouse ? "mouseup 1" : "keyup " + key);
        return seen;
    }

    // A screen with room for the whole 1280 x 720 window and its frame.
    XSession x{true, "1600x900x24"};
    std::unique_ptr<ChildProcess> engine;
    std::string window;
    const std::filesystem::path capture =
        std::filesystem::temp_directory_path() / ("vesk-demo-sound-" + std::to_string(getpid()) + ".raw");
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() / ("vesk-demo-play-" + std::to_string(getpid()) + ".rec");
};

// Places in the 1280 x 720 window (the demo's configuration), from the top-left corner.
constexpr Area PlayButton{490, 306, 790, 356};
constexpr Area HudScore{100, 30, 200, 80}; // the digits of "Score: N"
constexpr Area PlayerStart{175, 425, 225, 495}; // the level's west edge holds the view still there
} // namespace

// Lines of the engine's standard error that would alarm a player: warnings, errors and the sound
// library's own chatter. The one line that says there is no sound card is expected here.
std::string AlarmingLines(const std::string& diagnostics) {
    std::istringstream lines(diagnostics);
    std::string alarming;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[Sound] warning: No sound device (", 0) == 0) continue;
        if (line.find("warning") != std::string::npos || line.find("error") != std::string::npos ||
            line.find("ALSA") != std::string::npos || line.find("Failed") != std::string::npos)
            alarming += line + "\n";
    }
    return alarming;
}

// The whole start-up as a player sees it: the configuration, the window, the sound output the
// machine offers (none here: SDL picks its driver itself), the first scene's load and its first
// frames. Nothing is reported but, on a machine without a sound card, that one line.
TEST(DemoStartUp, SaysNothingAlarming) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    auto environment = x.Environment();
    environment["SDL_AUDIODRIVER"] = ""; // SDL's own choice, whatever the caller's setting
    ChildProcess engine({VESK_EXECUTABLE}, std::filesystem::path(VESK_GAME_DIR) / "bin", environment);
    ASSERT_TRUE(x.FindWindow(WindowCaption, Patience)) << engine.ErrorOutput();
    ASSERT_TRUE(WaitUntil([&] { return engine.Output().find("[Quillfern] Intro playing") != std::string::npos; },
                          Patience))
        << engine.ErrorOutput();
    std::this_thread::sleep_for(1500ms); // the first scene's first frames
    const std::string diagnostics = engine.ErrorOutput();
    EXPECT_EQ(AlarmingLines(diagnostics), "") << diagnostics;
}

// The real window's path: xdotool's events through GLFW's callbacks, the window's picking under the
// real cursor, the sound device. What the player did is recorded, and the recording replayed
// without a display takes the game through the same reports.
TEST_F(DemoGame, RecordsAPlayThatReplaysWithoutADisplay) {
    // The intro plays first; a click skips it and the menu comes.
    ASSERT_TRUE(AwaitReport("Intro playing")) << Diagnose();
    Key("mousemove --window " + window + " 100 100");
    ASSERT_TRUE(HoldUntil("mouse", "Title menu shown")) << Diagnose();

    // The Play button lights up under the cursor (picked in the UI picking image), a click on it
    // goes through the loading screen into the level.
    const std::optional<Picture> title = AwaitSteady(PlayButton);
    ASSERT_TRUE(title);
    Key("mousemove --window " + window + " 640 331");
    EXPECT_TRUE(AwaitChange(*title, PlayButton, 8.0)) << "the button under the cursor did not light up";
    ASSERT_TRUE(HoldUntil("mouse", "Menu: Play Button")) << Diagnose();
    ASSERT_TRUE(AwaitReport("Level started with 8 coins")) << Diagnose();
    // The level has its music (the title is silent).
    const std::uintmax_t soundBeforeTheLevel = SizeOf(capture);
    EXPECT_TRUE(WaitUntil([&] { return AudibleAfter(capture, soundBeforeTheLevel); }, Patience))
        << "the level plays no sound";

    // Escape goes back to the title through the loading screen, without the intro this time (the
    // key still held there is no new press: the title stays).
    ASSERT_TRUE(HoldUntil("Escape", "Back to the title")) << Diagnose();
    ASSERT_TRUE(AwaitReport("Title menu shown", 2)) << Diagnose();
    EXPECT_EQ(CountReports("Intro playing"), 1u);

    // Escape on the title quits the game, which ends with status 0.
    EXPECT_TRUE(HoldUntil("Escape", "Menu: Quit Button")) << Diagnose();
    EXPECT_EQ(engine->Wait(Patience), 0) << Diagnose();

    // The same play, replayed with no display server, reaches the same reports and quits the same way.
    ChildProcess replay({"/usr/bin/env", "-u", "DISPLAY", VESK_EXECUTABLE, "--headless", "--replay", recording.string()},
                        std::filesystem::path(VESK_GAME_DIR) / "bin", {{"SDL_AUDIODRIVER", "dummy"}});
    EXPECT_EQ(replay.Wait(120s), 0) << Tail(replay.ErrorOutput(), 3000);
    const std::string played = Reports();
    std::istringstream lines(replay.Output());
    std::string line, replayed;
    while (std::getline(lines, line))
        if (line.rfind("[Quillfern] ", 0) == 0) replayed += line + "\n";
    EXPECT_EQ(replayed, played);
}
