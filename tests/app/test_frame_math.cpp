#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/Application.h"
#include "app/FrameMath.h"
#include "scene/RunState.h"

using namespace vesk;

TEST(FixedSteps, CountsWholeStepsAndCarriesTheRest) {
    struct Case {
        double accumulator, delta;
        int steps;
        double rest;
    };
    // With steps of 1/60 s, 0.05 s is three steps, and 0.01 + 0.01 s is one step with about 0.0033
    // s left. The exact multiples guard against rounding: 8/60 s must not come out as seven steps
    // with almost a whole one carried over.
    const Case cases[] = {
        {0.0, 0.05, 3, 0.0},     {0.0, 0.01, 0, 0.01}, {0.01, 0.01, 1, 0.02 - 1.0 / 60},
        {0.0, 1.0 / 60, 1, 0.0}, {0.0, 8.0 / 60, 8, 0.0}, {0.0, 0.0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        const FixedSteps steps = CountFixedSteps(c.accumulator, c.delta, fixedDeltaTime);
        EXPECT_EQ(steps.count, c.steps);
        EXPECT_NEAR(steps.accumulator, c.rest, 1e-9);
        EXPECT_GE(steps.accumulator, 0.0);
        EXPECT_LT(steps.accumulator, fixedDeltaTime);
    }
}

// A frame that owes more than eight steps runs eight and drops the rest but for the part of a step.
TEST(FixedSteps, AtMostEightStepsRunAndTheRestIsDropped) {
    // The first delta is just over nine steps, one beyond the cap. The last is 6e13 steps, far
    // more than an int can hold, so the limit has to apply before the count becomes an int.
    for (const double delta : {9.0 / 60 + 0.001, 2.0, 1e12}) {
        SCOPED_TRACE(delta);
        const FixedSteps steps = CountFixedSteps(0.0, delta, fixedDeltaTime);
        EXPECT_EQ(steps.count, MaxFixedStepsPerFrame);
        EXPECT_TRUE(steps.capped);
        EXPECT_GE(steps.accumulator, 0.0);
        EXPECT_LT(steps.accumulator, fixedDeltaTime);
    }
    // Exactly eight steps drop nothing and so do not count as capped. An infinite delta gives no
    // step at all, not eight.
    EXPECT_FALSE(CountFixedSteps(0.0, 8.0 / 60, fixedDeltaTime).capped);
    EXPECT_EQ(CountFixedSteps(0.0, std::numeric_limits<double>::infinity(), fixedDeltaTime).count, 0);
}

TEST(FixedSteps, At144FramesPerSecondEveryFrameUpdatesAndAboutEvery2Point4thSteps) {
    double accumulator = 0.0;
    int total = 0, lastStepFrame = -1;
    for (int frame = 0; frame < 144; ++frame) {
        // Each frame adds 60/144, about 0.417 of a step. The sum passes 1 in the third frame
        // (1.25) and 2 in the fifth (2.08), so the first steps fall in frames 2 and 4, counted
        // from 0.
        const FixedSteps steps = CountFixedSteps(accumulator, 1.0 / 144, fixedDeltaTime);
        accumulator = steps.accumulator;
        ASSERT_LE(steps.count, 1) << "frame " << frame;
        if (steps.count == 0) continue;
        // 144 / 60 = 2.4: stepping frames are two or three frames apart.
        if (lastStepFrame >= 0) {
            EXPECT_GE(frame - lastStepFrame, 2) << "frame " << frame;
            EXPECT_LE(frame - lastStepFrame, 3) << "frame " << frame;
        }
        lastStepFrame = frame;
        ++total;
    }
    EXPECT_GE(total, 59); // one second of frames is 60 steps, less one lost to rounding
    EXPECT_LE(total, 60);
}

TEST(FrameTime, ScriptsAndAnimationsGetAtMostTheFixedStepBudget) {
    const double budget = MaxFixedStepsPerFrame * fixedDeltaTime;
    struct Case {
        double delta, given;
    };
    const Case cases[] = {
        {0.01, 0.01},
        {budget, budget},
        {budget + 1e-9, budget},
        {65.68, budget},
        {0.0, 0.0},
        {-1.0, 0.0},
        {std::numeric_limits<double>::infinity(), budget},
        {std::nan(""), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampFrameSeconds(c.delta, fixedDeltaTime), c.given) << c.delta;
}

namespace {
struct TimedReport {
    double at; // seconds on the clock when it was made
    SlowFrameReport report;
};

// Runs frames of the given lengths one after the other, as the main loop measures them: each frame's
// length is the time since the one before, read from a clock that starts at 1000 s.
std::vector<TimedReport> RunFrames(const std::vector<double>& lengths) {
    SlowFrameLog log;
    std::int64_t clock = 1'000'000'000'000;
    std::vector<TimedReport> reports;
    for (const double length : lengths) {
        clock += static_cast<std::int64_t>(std::llround(length * 1e9));
        const double budget = MaxFixedStepsPerFrame * fixedDeltaTime;
        if (const auto report = CountSlowFrame(log, length, budget, clock))
            reports.push_back({static_cast<double>(clock) / 1e9 - 1000.0, *report});
    }
    return reports;
}

std::vector<double> Repeat(double length, int count) {
    return std::vector<double>(count, length);
}

std::vector<double> Then(std::vector<double> first, const std::vector<double>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
} // namespace

// A crowded step: one frame of 66 s among frames on time. It is reported at once with its length.
TEST(SlowFrames, ALongFrameIsReportedAtOnceWithItsLength) {
    const auto reports = RunFrames(Then(Then(Repeat(1.0 / 60, 30), {65.68}), Repeat(1.0 / 60, 600)));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].report.first);
    EXPECT_EQ(reports[0].report.frames, 1);
    EXPECT_EQ(reports[0].report.longestSeconds, 65.68);
    EXPECT_NEAR(reports[0].at, 30.0 / 60 + 65.68, 1e-6);
}

// A frame that contains a scene load, a script reload or time without focus (0.43 s here) with the
// clock restarted after it owes no fixed steps and is not slow; the same frame without the restart
// owes the capped steps and is reported; a real slow frame after the restart still is.
TEST(FrameClock, AFrameRestartedAfterALoadOwesNoStepsAndIsNotSlow) {
    constexpr std::int64_t ms = 1'000'000;
    struct Case {
        const char* name;
        bool restarted;
        std::int64_t gameAfterLoad; // the frame's own work after the restart, then the next frame
        std::int32_t steps;
        bool slow;
    };
    const Case cases[] = {
        {"restarted", true, 16 * ms, 0, false},
        {"not restarted", false, 16 * ms, MaxFixedStepsPerFrame, true},
        {"restarted, then a real slow frame", true, 400 * ms, MaxFixedStepsPerFrame, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameClock clock;
        RestartFrameClock(clock, 1000 * ms);
        SlowFrameLog log;
        std::int64_t now = 1000 * ms + 17 * ms;
        const double before = BeginFrame(clock, now); // a frame on time; it loads a scene
        EXPECT_NEAR(before, 0.017, 1e-9);
        FixedSteps steps = CountFixedSteps(0.0, before, fixedDeltaTime);
        now += 430 * ms;
        if (c.restarted) RestartFrameClock(clock, now);
        now += c.gameAfterLoad;
        const double next = BeginFrame(clock, now);
        steps = CountFixedSteps(steps.accumulator, next, fixedDeltaTime);
        EXPECT_EQ(steps.count, c.steps) << next;
        EXPECT_EQ(CountSlowFrame(log, next, MaxFixedStepsPerFrame * fixedDeltaTime, now).has_value(), c.slow);
    }
}

TEST(SlowFrames, TheFixedStepBudgetItselfIsNotSlow) {
    EXPECT_TRUE(RunFrames(Repeat(MaxFixedStepsPerFrame * fixedDeltaTime, 1000)).empty());
    EXPECT_EQ(RunFrames({MaxFixedStepsPerFrame * fixedDeltaTime + 0.001}).size(), 1u);
}

// A stretch of slow frames: the first at once, then one report per ten seconds, each with the
// longest of its frames; once the game keeps up again the last of them are reported too.
TEST(SlowFrames, ASlowStretchIsSummedUpEveryTenSeconds) {
    std::vector<double> lengths;
    for (int i = 0; i < 120; ++i)
        lengths.push_back(i == 50 ? 2.0 : 0.5); // 61.5 s in all
    const auto reports = RunFrames(Then(lengths, Repeat(1.0 / 60, 700)));
    ASSERT_EQ(reports.size(), 8u); // at 0.5 s, past 10.5, 20.5 ... 60.5 s, and the rest
    EXPECT_TRUE(reports[0].report.first);
    int covered = 0, withTheLongFrame = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        covered += reports[i].report.frames;
        withTheLongFrame += reports[i].report.longestSeconds == 2.0;
        if (i == 0) continue;
        EXPECT_FALSE(reports[i].report.first);
        EXPECT_GE(reports[i].at - reports[i - 1].at, 10.0);
        EXPECT_LT(reports[i].at - reports[i - 1].at, 10.0 + 2.0);
        EXPECT_NEAR(reports[i].report.periodSeconds, reports[i].at - reports[i - 1].at, 1e-6);
    }
    EXPECT_EQ(covered, 120) << "every slow frame is in one report";
    EXPECT_EQ(withTheLongFrame, 1);
}

// Slow frames after a report are not lost when the game keeps up again: their summary comes with
// the first frame ten seconds after the report, slow or not. Without slow frames nothing is due.
TEST(SlowFrames, TheLongestSinceTheLastReportIsReportedOnceTenSecondsHavePassed) {
    const auto reports = RunFrames(
        Then(Then({0.5, 0.2, 3.0, 0.4}, Repeat(1.0 / 60, 6000)), Then({1.0}, Repeat(1.0 / 60, 6000))));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].report.longestSeconds, 0.5);
    EXPECT_EQ(reports[1].report.frames, 3);
    EXPECT_EQ(reports[1].report.longestSeconds, 3.0);
    EXPECT_GE(reports[1].at - reports[0].at, 10.0);
    EXPECT_LT(reports[1].at - reports[0].at, 10.0 + 0.02);
    // Long after: a single slow frame is reported as soon as it comes.
    EXPECT_EQ(reports[2].report.frames, 1);
    EXPECT_EQ(reports[2].report.longestSeconds, 1.0);
    EXPECT_NEAR(reports[2].at, 0.5 + 0.2 + 3.0 + 0.4 + 6000.0 / 60 + 1.0, 1e-3);
}

TEST(SlowFrames, TheMessageGivesTheLengthsAndTheBudget) {
    EXPECT_EQ(
        SlowFrameMessage({true, 1, 65.68, 0.0}, fixedDeltaTime),
        "[Application] warning: a frame took 65.68 s, more than 8 fixed steps of 0.0166667 s; the game runs "
        "slower than real time (scripts and animations are given at most 0.133333 s per frame; slow frames "
        "are "
        "reported again at most once every 10 s)");
    EXPECT_EQ(
        SlowFrameMessage({false, 1, 0.9, 42.0}, fixedDeltaTime),
        "[Application] warning: a frame took 0.9 s, more than 8 fixed steps of 0.0166667 s; the game runs "
        "slower than real time");
    EXPECT_EQ(SlowFrameMessage({false, 37, 3.25, 10.2}, fixedDeltaTime),
              "[Application] warning: 37 frames in the last 10.2 s took more than 8 fixed steps of 0.0166667 "
              "s, the "
              "longest 3.25 s; the game runs slower than real time");
}

TEST(FrameRate, ZeroUntilASecondHasPassedThenTheTimerRestartsAtZero) {
    FrameRateCounter counter;
    for (int i = 0; i < 3; ++i) {
        CountFrame(counter, 0.3);
        EXPECT_EQ(counter.framesPerSecond, 0);
    }
    CountFrame(counter, 0.3); // 1.2 s: this frame counts, the 0.2 s over is dropped
    EXPECT_EQ(counter.framesPerSecond, 4);
    EXPECT_EQ(counter.frames, 0);
    EXPECT_EQ(counter.timer, 0.0);
    // These frames add up to 0.9 s, so the published 4 stands. Had the 0.2 s been carried over,
    // the sum would be 1.1 s and a new rate of 3 would appear.
    for (int i = 0; i < 3; ++i)
        CountFrame(counter, 0.3);
    EXPECT_EQ(counter.framesPerSecond, 4);
    EXPECT_EQ(counter.frames, 3);
}

TEST(FullscreenSize, LargestSixteenByNineInsideTheMode) {
    struct Case {
        WindowSize mode, expected;
    };
    // A mode wider than 16:9 keeps its height, a narrower one its width. For 1000 x 1000 the
    // height is 1000 * 9 / 16 = 562.5, cut to 562.
    const Case cases[] = {
        {{1920, 1200}, {1920, 1080}}, {{1280, 1024}, {1280, 720}}, {{3840, 2160}, {3840, 2160}},
        {{1920, 1080}, {1920, 1080}}, {{1000, 1000}, {1000, 562}}, {{2560, 1080}, {1920, 1080}},
        {{1366, 768}, {1360, 768}}, // 768 / 9 = 85 first, then 85 * 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height));
        EXPECT_EQ(FullscreenSize(c.mode.width, c.mode.height), c.expected);
    }
}

TEST(WindowSize, KeepsTheLastPositiveSize) {
    // The call updates `last` as well as returning it, which is why 800 x 600 comes back for the
    // later zero sizes. One side of zero is enough for a size to be refused.
    WindowSize last{1920, 1080};
    EXPECT_EQ(RememberWindowSize(last, {0, 0}), (WindowSize{1920, 1080}));
    EXPECT_EQ(RememberWindowSize(last, {800, 600}), (WindowSize{800, 600}));
    EXPECT_EQ(RememberWindowSize(last, {0, 0}), (WindowSize{800, 600}));
    EXPECT_EQ(RememberWindowSize(last, {1024, 0}), (WindowSize{800, 600}));
    EXPECT_EQ(GetWindowSize(), (WindowSize{1920, 1080})) << "no window yet";
}

TEST(GraphicsQuality, ExactNamesOnly) {
    struct Case {
        const char* quality;
        std::uint32_t format;
    };
    // An unknown name gives the same format as "High", so only the RGBA4 rows prove that a name
    // was recognised. Case and a trailing blank count.
    const Case cases[] = {{"High", TextureFormatRGBA8}, {"GL_RGBA8", TextureFormatRGBA8},
                          {"Low", TextureFormatRGBA4},  {"GL_RGBA4", TextureFormatRGBA4},
                          {"low", TextureFormatRGBA8},  {"", TextureFormatRGBA8},
                          {"Low ", TextureFormatRGBA8}, {"Medium", TextureFormatRGBA8}};
    for (const Case& c : cases)
        EXPECT_EQ(TextureFormatForQuality(c.quality), c.format) << '"' << c.quality << '"';
}
