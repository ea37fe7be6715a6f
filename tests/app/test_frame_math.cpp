/*
 * Checks the arithmetic of a frame with plain numbers and no window: the fixed steps a frame owes
 * and the remainder it carries, the published frame rate, the 16:9 fullscreen size, the remembered
 * window size and the texture format for a quality name. State travels through the arguments, so a
 * test plays several frames by handing the accumulator, the counter or the last size from one call
 * to the next.
 */
#include <gtest/gtest.h>

#include <limits>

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
