#pragma once
// The engine's command line: how a run starts (with or without a display), where its input comes
// from or goes to, and when it stops. Without options a run is what it always was.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct ScreenshotRequest {
    std::uint64_t frame = 0; // the picture drawn in this frame (1 is the first)
    std::string path;
    bool operator==(const ScreenshotRequest&) const = default;
};

struct RunOptions {
    bool headless = false;                      // --headless: no display server, an offscreen framebuffer
    std::string recordPath;                     // --record FILE
    std::string replayPath;                     // --replay FILE
    std::optional<std::uint64_t> frames;        // --frames N: stop after frame N
    std::vector<ScreenshotRequest> screenshots; // --screenshot-at N FILE.png, repeatable
    std::optional<std::string> until;           // --until TEXT: stop after the frame a log line contains it
    bool digest = false;                        // --digest: log the state's digest at the end
};

// The options in `arguments` (without the program's name); nothing, with `problem` naming the
// option and what is wrong, for an unknown option, a missing or bad value, or options that exclude
// each other.
std::optional<RunOptions> ParseRunOptions(const std::vector<std::string>& arguments, std::string& problem);

// One line listing every option, for the message of a bad command line.
const char* RunOptionsUsage();

} // namespace vesk
