// The recording format as the engine writes and reads it, and the command line that asks for runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/RunOptions.h"
#include "input/InputManager.h"
#include "input/InputRecording.h"

using namespace vesk;

namespace {
// The process id in the name keeps test processes that run at the same time off each other's
// files. Nothing is created here; the caller writes the file and removes it.
std::filesystem::path TemporaryPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("vesk-" + std::to_string(getpid()) + "-" + name);
}

// Action 1 is a press and 0 a release. The members not named here keep their defaults, so two
// events built from the same code and action compare equal.
InputEvent Key(int code, int action) {
    return {InputEventKind::Key, code, action};
}
} // namespace

// Time steps and coordinates come back bit for bit: a replay is exact only if they do.
TEST(InputRecording, WhatTheWriterWritesReadsBackExactly) {
    const std::filesystem::path path = TemporaryPath("round-trip.rec");
    InputEvent cursor{InputEventKind::Cursor};
    // Neither value has a short decimal form: 0.1 + 0.2 is 0.30000000000000004 as a double, and a
    // third never ends. A writer that prints too few digits would give back a neighbouring number
    // and fail the comparison below.
    cursor.x = 0.1 + 0.2;
    cursor.y = -1.0 / 3.0;
    InputEvent pad{InputEventKind::Gamepad, 2};
    // The axes take both ends of the range, two values a float can only approximate, negative zero
    // and the smallest subnormal float, which a careless conversion through text would turn into
    // 0.
    pad.axes = {-1.0f, 1.0f, 0.1f, -0.0f, std::numeric_limits<float>::denorm_min(), 1.0f / 3.0f};
    // Bits 0 and 14 make 1 + 16384 = 16385. Bit 14 is the highest that can be used: the refusal
    // cases below show that 32768, bit 15 alone, is not accepted.
    pad.buttons = (1u << 0) | (1u << 14);
    const InputEvent focusLost{InputEventKind::Focus, 0};
    // A step of exactly 0 is valid, as only negative and non-finite steps are refused. 1e-300
    // would read back as 0 from a fixed number of decimals, and 0.1 + 0.7 is 0.7999999999999999,
    // not 0.8.
    const double steps[] = {1.0 / 60.0, 0.0, 1e-300, 0.1 + 0.7, 2.5};
    {
        InputRecordingWriter writer;
        std::string problem;
        // The seed is the largest that fits 32 bits, 2^32 - 1, so a reader that goes through a
        // signed 32-bit number would fail here.
        ASSERT_TRUE(writer.Open(path.string(), 4294967295u, problem)) << problem;
        writer.Add(focusLost); // before the first frame
        // An event belongs to the frame begun last. The five frames are begun one after another,
        // so the first four stay without events and everything added after the loop lands in the
        // fifth.
        for (double step : steps)
            writer.BeginFrame(step);
        writer.Add(Key(65, 1));
        writer.Add({InputEventKind::MouseButton, 1, 2});
        writer.Add(cursor);
        writer.AddGamepadIfChanged(pad);
        writer.AddGamepadIfChanged(pad); // unchanged: not written twice
        writer.Add(Key(65, 0));
        writer.Close();
    }
    std::string problem;
    const std::optional<InputRecording> read = ReadInputRecording(path.string(), problem);
    // Removed before the checks, because a failing ASSERT leaves the test at once and would leave
    // the file behind. The recording is already in memory.
    std::filesystem::remove(path);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->seed, 4294967295u);
    EXPECT_EQ(read->beforeFirstFrame, std::vector<InputEvent>{focusLost});
    // The count is asserted, not just expected, since the loop below indexes the frames by it.
    ASSERT_EQ(read->frames.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(read->frames[i].deltaTime, steps[i]) << "frame " << i;
    // Comparing whole vectors checks order and number too: five events, although six were added,
    // because the second, unchanged pad state must leave no trace.
    const std::vector<InputEvent> last{
        Key(65, 1), {InputEventKind::MouseButton, 1, 2}, cursor, pad, Key(65, 0)};
    EXPECT_EQ(read->frames.back().events, last);
    // The comparison above cannot see a lost sign, as -0.0f == 0.0f is true. Event 3 is the pad
    // and its axis 3 is the one set to -0.0f.
    EXPECT_TRUE(std::signbit(read->frames.back().events[3].axes[3])) << "-0 stays -0";
}

// A file the engine cannot replay is refused with where and why, never half read.
TEST(InputRecording, RefusesWhatItCannotReplay) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"vesk-input 2\nseed 1\nframe 0.1\n",
         "is a recording of format version 2; this engine reads version 1 (record the play again)"},
        {"vesk-input 0\nseed 1\n", "is a recording of format version 0; this engine reads version 1"},
        {"", "is empty"},
        {"P6 1 1 255\n", "is not an input recording (its first line is not \"vesk-input 1\")"},
        {"vesk-input\n", "is not an input recording"},
        {"vesk-input 1\nframe 0.1\n", "has no \"seed\" line"},
        {"vesk-input 1\nseed 1\nframe -0.1\n",
         "line 3: \"frame\" takes a time step in seconds, a finite number at least 0"},
        {"vesk-input 1\nseed 1\nframe inf\n", "line 3: \"frame\" takes a time step"},
        {"vesk-input 1\nseed 1\nframe nan\n", "line 3: \"frame\" takes a time step"},
        {"vesk-input 1\nseed 1\nframe 0.1 0.2\n", "line 3: \"frame\" takes"},
        {"vesk-input 1\nseed -1\n", "line 2: \"seed\" takes a 32-bit seed"},
        {"vesk-input 1\nseed 4294967296\n", "line 2: \"seed\" takes a 32-bit seed"},
        {"vesk-input 1\nseed 1\nframe 0.1\nkey 65 3\n",
         "line 4: \"key\" takes a key code and an action (0, 1 or 2)"},
        {"vesk-input 1\nseed 1\nframe 0.1\nbutton x 1\n", "line 4: \"button\" takes"},
        {"vesk-input 1\nseed 1\nframe 0.1\ncursor 1\n", "line 4: \"cursor\" takes two finite coordinates"},
        {"vesk-input 1\nseed 1\nframe 0.1\ncursor 1 inf\n", "line 4: \"cursor\" takes"},
        {"vesk-input 1\nseed 1\npad 0 0 0 nan 0 0 0 0\n", "line 3: \"pad\" takes"},
        {"vesk-input 1\nseed 1\nfocus 2\n", "line 3: \"focus\" takes 0 or 1"},
        {"vesk-input 1\nseed 1\npad -2 0 0 0 0 0 0 0\n", "line 3: \"pad\" takes a slot"},
        {"vesk-input 1\nseed 1\npad 0 0 0 0 0 0 0 32768\n", "line 3: \"pad\" takes"},
        {"vesk-input 1\nseed 1\nframe 0.1\njump 1\n", "line 4: unknown item \"jump\""},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so that a message left by an earlier case cannot pass for
        // this one's. Each expected text is only a fragment, which lets a case name just the part
        // it is about.
        std::string problem;
        EXPECT_FALSE(ParseInputRecording(c.text, problem)) << c.text;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << "\ngave: " << problem;
    }
}

// Comments, blank lines, spaces, tabs and Windows line ends (a recording edited by hand) change nothing.
TEST(InputRecording, ReadsAHandEditedFile) {
    std::string problem;
    // The commented key line is indented, so "#" has to be recognised after leading blanks too.
    // The last line mixes a tab between its fields with a space before the line end, and must
    // still give key 32 with action 1.
    const auto read = ParseInputRecording(
        "vesk-input 1\r\n\r\n# the jump\r\n  #key 1 1\r\nseed  7\r\n\tframe 0.5\r\n  key 32\t1 \r\n",
        problem);
    ASSERT_TRUE(read) << problem;
    ASSERT_EQ(read->frames.size(), 1u);
    EXPECT_EQ(read->frames[0].deltaTime, 0.5);
    EXPECT_EQ(read->frames[0].events, std::vector<InputEvent>{Key(32, 1)});
}

// Replayed events act on the input manager as the window's would: a press and release within one
// frame still reads as pressed in it, and a gamepad state selects the pad with its stick and buttons.
TEST(InputRecording, ReplayedEventsReachTheInputManager) {
    InputManager input;
    std::vector<InputEvent> seen;
    // The observer keeps events in the order they arrive, so the comparison below also catches one
    // that is reported twice or out of turn.
    input.eventObserver = [&](const InputEvent& event) { seen.push_back(event); };
    ApplyInputEvent(input, Key(65, 1));
    ApplyInputEvent(input, Key(65, 0));
    InputEvent cursor{InputEventKind::Cursor};
    cursor.x = 12.5;
    cursor.y = 7.0;
    ApplyInputEvent(input, cursor);
    EXPECT_TRUE(input.IsKeyPressed(65));
    // The release has already been applied, yet the key still counts as down: it takes effect only
    // at EndFrame. Otherwise a script that looks once per frame would miss a short tap.
    EXPECT_TRUE(input.IsKeyDown(65));
    EXPECT_EQ(input.GetMouseX(), 12.5f);
    EXPECT_EQ(input.GetMouseY(), 7.0f);
    EXPECT_EQ(seen, (std::vector<InputEvent>{Key(65, 1), Key(65, 0), cursor}))
        << "a recording hears them too";
    input.EndFrame();
    EXPECT_FALSE(input.IsKeyPressed(65));
    EXPECT_FALSE(input.IsKeyDown(65));

    EXPECT_FALSE(input.IsGamepadButtonDown(3)); // asked about: tracked from now on
    InputEvent pad{InputEventKind::Gamepad, 1};
    // 0.5 and -0.25 are exact in binary, so the stick can be compared for equality. Axes 0 and 1
    // are the left stick's x and y.
    pad.axes = {0.5f, -0.25f, 0, 0, 0, 0};
    pad.buttons = 1u << 3;
    ApplyInputEvent(input, pad);
    EXPECT_TRUE(input.IsGamepadConnected());
    EXPECT_EQ(input.GetGamepadLeftStick(), (vec2{0.5f, -0.25f}));
    EXPECT_TRUE(input.IsGamepadButtonDown(3));
    // GamepadEvent builds an event from the manager's current state. Equality covers the slot as
    // well, so slot 1 must have become the selected pad.
    EXPECT_EQ(GamepadEvent(input), pad) << "what is replayed is what a recording writes";
}

TEST(RunOptions, ReadsTheCommandLine) {
    std::string problem;
    // "--screenshot-at" takes two values and may be repeated, each use adding a request in command
    // line order. Frame 300 is also the last frame of the run, which is still a valid frame to ask
    // for.
    const auto options = ParseRunOptions({"--headless", "--replay", "a.rec", "--frames", "300",
                                          "--screenshot-at", "1", "first.png", "--screenshot-at", "300",
                                          "last.png", "--until", "Level started", "--digest"},
                                         problem);
    ASSERT_TRUE(options) << problem;
    EXPECT_TRUE(options->headless);
    EXPECT_EQ(options->replayPath, "a.rec");
    EXPECT_EQ(options->recordPath, "");
    EXPECT_EQ(options->frames, 300u);
    EXPECT_EQ(options->screenshots, (std::vector<ScreenshotRequest>{{1, "first.png"}, {300, "last.png"}}));
    EXPECT_EQ(options->until, "Level started");
    EXPECT_TRUE(options->digest);

    // An empty command line is valid. An option that was not given shows as an unset value or, for
    // the two paths, as an empty string.
    const auto none = ParseRunOptions({}, problem);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->headless || none->digest || none->frames || none->until);
    EXPECT_TRUE(none->recordPath.empty() && none->replayPath.empty() && none->screenshots.empty());
}

TEST(RunOptions, RefusesABadCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    };
    // The arguments start after the program's name. The cases cover unknown words, missing values,
    // numbers out of range or with trailing characters ("12x"), swapped values and options that
    // exclude each other.
    const Case cases[] = {
        {{"--fast"}, "unknown option \"--fast\""},
        {{"headless"}, "unknown option \"headless\""},
        {{"--replay"}, "\"--replay\" needs a file"},
        {{"--record"}, "\"--record\" needs a file"},
        {{"--frames"}, "\"--frames\" needs a number of frames"},
        {{"--frames", "0"}, "\"--frames\" takes a whole number of frames, at least 1, not \"0\""},
        {{"--frames", "-3"}, "not \"-3\""},
        {{"--frames", "12x"}, "not \"12x\""},
        {{"--screenshot-at", "5"}, "\"--screenshot-at\" needs a frame number and a file"},
        {{"--screenshot-at", "shot.png", "5"},
         "\"--screenshot-at\" takes a frame number, at least 1, not \"shot.png\""},
        {{"--until"}, "\"--until\" needs a text"},
        {{"--until", ""}, "\"--until\" needs a text that is not empty"},
        {{"--record", "a.rec", "--replay", "b.rec"}, "\"--record\" and \"--replay\" cannot be used together"},
    };
    for (const Case& c : cases) {
        std::string problem;
        // The failure text prints the first argument, so every case needs at least one.
        EXPECT_FALSE(ParseRunOptions(c.arguments, problem)) << c.arguments[0];
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.arguments[0] << "\ngave: " << problem;
    }
}
