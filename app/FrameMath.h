#pragma once
// The arithmetic of the main loop and the window, kept pure so it can be checked directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/AppWindow.h"

namespace vesk {

struct FixedSteps {
    std::int32_t count = 0;
    double accumulator = 0.0; // what is left for the next frame
    bool capped = false;      // more steps were due than one frame runs; the time beyond them is dropped
};

// The most fixed steps one frame runs: a scene slower than real time slows down instead of feeding on
// itself (each frame owing more steps than the last) until the loop never returns.
inline constexpr std::int32_t MaxFixedStepsPerFrame = 8;

// Adds `deltaSeconds` to `accumulator` and takes out as many whole `stepSeconds` as fit, at most
// `maxSteps`; when more were due, the whole steps beyond them are dropped and less than one step is kept.
FixedSteps CountFixedSteps(double accumulator, double deltaSeconds, double stepSeconds,
                           std::int32_t maxSteps = MaxFixedStepsPerFrame);

// The frame time scripts and animations are given: the measured time, at most what the fixed steps
// of one frame cover (`maxSteps` steps of `stepSeconds`), so a long stall does not throw everything
// that moves by seconds' worth of motion at once. Negative or NaN times give 0.
double ClampFrameSeconds(double deltaSeconds, double stepSeconds,
                         std::int32_t maxSteps = MaxFixedStepsPerFrame);

// The frame clock: each frame's time runs from `start`. A finished scene load, a script reload and
// time without focus are not the game's time, so the clock restarts after each: the frame that
// contained one owes no fixed steps for it and is not judged slow by it.
struct FrameClock {
    std::int64_t start = 0; // clock reading, nanoseconds
};

// The seconds since the clock started (or the last frame began); the clock then runs from `now`.
double BeginFrame(FrameClock& clock, std::int64_t now);
inline void RestartFrameClock(FrameClock& clock, std::int64_t now) {
    clock.start = now;
}

// After the first report of a frame longer than the fixed steps cover, further ones are gathered
// and reported at most this often, with the longest of them.
inline constexpr std::int64_t SlowFrameReportIntervalNanoseconds = 10'000'000'000;

// What has been reported of slow frames, and what has not yet.
struct SlowFrameLog {
    bool reportedAny = false;
    std::int64_t lastReport = 0; // clock reading of the last report
    std::int32_t unreported = 0; // slow frames since then
    double longestUnreported = 0.0;
};

struct SlowFrameReport {
    bool first = false;          // the first slow frame of the run
    std::int32_t frames = 0;     // slow frames it covers
    double longestSeconds = 0.0; // the longest of them
    double periodSeconds = 0.0;  // since the previous report; 0 for the first
};

// Counts one frame of `frameSeconds`, measured at clock reading `now` (nanoseconds), against the
// budget `budgetSeconds`. The first slow frame is reported at once; after that a report is due once
// `SlowFrameReportIntervalNanoseconds` have passed since the last one and a slow frame came since,
// whether or not this frame is slow itself.
std::optional<SlowFrameReport> CountSlowFrame(SlowFrameLog& log, double frameSeconds, double budgetSeconds,
                                              std::int64_t now);

// The warning line for a report, without a line break.
std::string SlowFrameMessage(const SlowFrameReport& report, double stepSeconds,
                             std::int32_t maxSteps = MaxFixedStepsPerFrame);

struct FrameRateCounter {
    std::int32_t frames = 0;
    double timer = 0.0;
    std::int32_t framesPerSecond = 0;
};

// Counts one frame; once the timer reaches a second the count becomes the rate and both restart.
void CountFrame(FrameRateCounter& counter, double deltaSeconds);

// The largest 16:9 rectangle inside a video mode, in integer arithmetic.
WindowSize FullscreenSize(int modeWidth, int modeHeight);

inline constexpr std::uint32_t TextureFormatRGBA8 = 0x8058; // GL_RGBA8
inline constexpr std::uint32_t TextureFormatRGBA4 = 0x8056; // GL_RGBA4

// "High" / "GL_RGBA8" and "Low" / "GL_RGBA4", compared exactly; anything else gives RGBA8.
std::uint32_t TextureFormatForQuality(std::string_view quality);

} // namespace vesk
