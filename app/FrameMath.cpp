/*
 * Computes the main loop's time keeping, slow-frame warnings and frame rate, and picks the
 * fullscreen size and texture format, without touching GL or reading a clock. Callers pass in the
 * clock readings and own the small state records, which the functions update in place or hand back
 * as new values. The seconds BeginFrame returns are the kind of input the slow-frame, clamping and
 * fixed-step functions take.
 */
#include "app/FrameMath.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vesk {

FixedSteps CountFixedSteps(double accumulator, double deltaSeconds, double stepSeconds, std::int32_t maxSteps) {
    FixedSteps steps{0, accumulator + deltaSeconds, false};
    // Written as a negation so a NaN step is refused too; a step of 0 would never shrink the
    // accumulator.
    if (!(stepSeconds > 0.0) || !std::isfinite(steps.accumulator)) return {0, 0.0, false};
    while (steps.accumulator >= stepSeconds && steps.count < maxSteps) {
        steps.accumulator -= stepSeconds;
        ++steps.count;
    }
    if (steps.accumulator >= stepSeconds) {
        // With 0.125 s held over, 2.5 s of new time and steps of 0.25 s, eight steps leave 0.625
        // s; the remainder keeps 0.125 s and drops two whole steps.
        steps.accumulator = std::fmod(steps.accumulator, stepSeconds);
        steps.capped = true;
    }
    return steps;
}

double ClampFrameSeconds(double deltaSeconds, double stepSeconds, std::int32_t maxSteps) {
    if (!(deltaSeconds > 0.0)) return 0.0;
    return std::min(deltaSeconds, stepSeconds * maxSteps);
}

double BeginFrame(FrameClock& clock, std::int64_t now) {
    const double seconds = static_cast<double>(now - clock.start) / 1e9;
    clock.start = now;
    return seconds;
}

std::optional<SlowFrameReport> CountSlowFrame(SlowFrameLog& log, double frameSeconds, double budgetSeconds,
                                              std::int64_t now) {
    if (frameSeconds > budgetSeconds) {
        // The first slow frame is answered directly and not added to `unreported`, so the next
        // report covers only frames after it.
        if (!log.reportedAny) {
            log.reportedAny = true;
            log.lastReport = now;
            return SlowFrameReport{true, 1, frameSeconds, 0.0};
        }
        ++log.unreported;
        log.longestUnreported = std::max(log.longestUnreported, frameSeconds);
    }
    if (log.unreported == 0 || now - log.lastReport < SlowFrameReportIntervalNanoseconds) return std::nullopt;
    const SlowFrameReport report{false, log.unreported, log.longestUnreported,
                                 static_cast<double>(now - log.lastReport) / 1e9};
    log.lastReport = now;
    log.unreported = 0;
    log.longestUnreported = 0.0;
    return report;
}

std::string SlowFrameMessage(const SlowFrameReport& report, double stepSeconds, std::int32_t maxSteps) {
    std::ostringstream text;
    text << "[Application] warning: ";
    if (report.frames == 1)
        text << "a frame took " << report.longestSeconds << " s, more than ";
    else
        text << report.frames << " frames in the last " << report.periodSeconds << " s took more than ";
    text << maxSteps << " fixed steps of " << stepSeconds << " s";
    if (report.frames != 1) text << ", the longest " << report.longestSeconds << " s";
    text << "; the game runs slower than real time";
    if (report.first)
        text << " (scripts and animations are given at most " << stepSeconds * maxSteps
             << " s per frame; slow frames are reported again at most once every "
             << SlowFrameReportIntervalNanoseconds / 1'000'000'000 << " s)";
    return text.str();
}

void CountFrame(FrameRateCounter& counter, double deltaSeconds) {
    ++counter.frames;
    counter.timer += deltaSeconds;
    // Frames of 0.25 s reach 1.0 at the fourth, which gives a rate of 4; until then
    // framesPerSecond shows the previous count.
    if (counter.timer >= 1.0) {
        counter.timer = 0.0;
        counter.framesPerSecond = counter.frames;
        counter.frames = 0;
    }
}

WindowSize FullscreenSize(int modeWidth, int modeHeight) {
    // Dividing first keeps the width a multiple of 16: 1366 x 768 gives 1360 x 768. A 1280 x 1024
    // mode gives 1808, too wide, so the height follows from the width instead: 1280 x 720.
    WindowSize size{(modeHeight / 9) * 16, modeHeight};
    if (size.width > modeWidth) size = {modeWidth, modeWidth * 9 / 16};
    return size;
}

std::uint32_t TextureFormatForQuality(std::string_view quality) {
    if (quality == "Low" || quality == "GL_RGBA4") return TextureFormatRGBA4;
    return TextureFormatRGBA8;
}

} // namespace vesk
