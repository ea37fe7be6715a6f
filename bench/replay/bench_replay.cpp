// The demo played through from its committed recording, headless and in a window on the display
// (the reference: the same engine, the same frames, drawn into the window and swapped). Start-up
// is left out: each side runs the replay to two frame counts, and the difference of the times is
// the frames' own. Both sides must print the same reports and the same digest, or there is no ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

using namespace std::chrono_literals;

namespace {
constexpr int ShortRun = 60; // the intro and the title
constexpr int LongRun = 520; // through the level and back to the title, before the quit
constexpr int Repeats = 2;   // the fastest of these counts

struct Result {
    double seconds = 0;
    std::string reports;
    std::string digest;
    bool ok = false;
};

Result Replay(bool headless, int frames) {
    std::vector<std::string> arguments{VESK_EXECUTABLE};
    if (headless) arguments = {"/usr/bin/env", "-u", "DISPLAY", VESK_EXECUTABLE, "--headless"};
    for (const char* a : {"--replay", VESK_RECORDING, "--digest", "--frames"})
        arguments.push_back(a);
    arguments.push_back(std::to_string(frames));
    const auto start = std::chrono::steady_clock::now();
    ChildProcess engine(arguments, std::filesystem::path(VESK_GAME_DIR) / "bin",
                        {{"SDL_AUDIODRIVER", "dummy"}});
    const std::optional<int> status = engine.Wait(600s);
    Result result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::istringstream lines(engine.Output());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[Quillfern] ", 0) == 0) result.reports += line + "\n";
    std::smatch match;
    const std::string log = engine.ErrorOutput();
    if (std::regex_search(log, match, std::regex(R"(\[Run\] Digest ([0-9a-f]{16} after frame \d+))")))
        result.digest = match[1];
    result.ok = status == 0 && !result.digest.empty();
    if (!result.ok)
        std::fprintf(stderr, "%s replay of %d frames failed:\n%s\n", headless ? "headless" : "windowed",
                     frames, log.c_str());
    return result;
}

// Seconds per frame of the frames between the short and the long run, the fastest of the repeats.
struct Side {
    double secondsPerFrame = 1e9;
    Result longRun;
    bool ok = true;
};

Side Measure(bool headless) {
    Side side;
    for (int i = 0; i < Repeats && side.ok; ++i) {
        const Result shortRun = Replay(headless, ShortRun);
        const Result longRun = Replay(headless, LongRun);
        side.ok = shortRun.ok && longRun.ok;
        side.longRun = longRun;
        side.secondsPerFrame =
            std::min(side.secondsPerFrame, (longRun.seconds - shortRun.seconds) / (LongRun - ShortRun));
    }
    return side;
}
} // namespace

int main() {
    const Side headless = Measure(true);
    const Side windowed = Measure(false);
    if (!headless.ok || !windowed.ok) return 1;
    if (headless.longRun.reports != windowed.longRun.reports ||
        headless.longRun.reports.find("Jump") == std::string::npos) {
        std::fprintf(stderr, "the replays reported differently:\nheadless:\n%s\nwindowed:\n%s\n",
                     headless.longRun.reports.c_str(), windowed.longRun.reports.c_str());
        return 1;
    }
    if (headless.longRun.digest != windowed.longRun.digest) {
        std::fprintf(stderr, "the replays ended in different states: %s headless, %s windowed\n",
                     headless.longRun.digest.c_str(), windowed.longRun.digest.c_str());
        return 1;
    }
    std::printf("demo level replay, frames %d ... %d at 1280 x 720, digest %s\n", ShortRun + 1, LongRun,
                headless.longRun.digest.c_str());
    std::printf("headless: %.1f frames/s (%.2f ms a frame)\n", 1.0 / headless.secondsPerFrame,
                headless.secondsPerFrame * 1e3);
    std::printf("windowed: %.1f frames/s (%.2f ms a frame)\n", 1.0 / windowed.secondsPerFrame,
                windowed.secondsPerFrame * 1e3);
    std::printf("ratio: %.3f\n", headless.secondsPerFrame / windowed.secondsPerFrame);
    return 0;
}
