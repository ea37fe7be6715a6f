// The real engine executable on a private X display: a script stalls one frame for 1.2 s. The stall
// is reported with its length, and the script's next frame is given no more than the fixed steps
// one frame runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/AppWindow.h"
#include "app/FrameMath.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace std::chrono_literals;

namespace {
// The number written right after `marker` in `text`, or -1.
double NumberAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + marker.size(), nullptr);
}

// The longest frame the slow-frame reports name so far: a single frame's length, or a summary's longest.
double LongestReported(const std::string& text) {
    double longest = -1.0;
    for (const std::string marker : {"[Application] warning: a frame took ", " s, the longest "})
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            longest = std::max(longest, std::strtod(text.c_str() + at + marker.size(), nullptr));
    return longest;
}
} // namespace

TEST(FrameTime, AStalledFrameIsReportedWithItsLengthAndTheNextUpdateGetsTheBudget) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    game.WriteConfig(R"({"Title": "Stall", "Width": 320, "Height": 180,
                         "Scene": "../Assets/Scenes/Stall.scene", "Fullscreen": false, "Graphics Quality": "Low"})");
    game.Write("Assets/Scenes/Stall.scene", R"({"Entities": [{"Active": true, "Components": {
        "Name": {"name": "Staller"}, "ScriptComponent": {"className": "StallGame.Staller"}}}]})");
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    game.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_STALL_GAME_DLL);

    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window) << engine.ErrorOutput();
    const std::string told = "[StallGame] after the stall: ";
    // Reported at once, unless a slow frame of the machine's came first: then within the next
    // report, at most 10 s later.
    const bool reported = WaitUntil(
        [&] {
            const std::string errors = engine.ErrorOutput();
            return errors.find(told) != std::string::npos && LongestReported(errors) >= 1.2;
        },
        30s);
    x.Run("wmctrl -i -c " + *window);
    EXPECT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();
    const std::string errors = engine.ErrorOutput();
    ASSERT_TRUE(reported) << errors;

    const double given = NumberAfter(errors, told);
    EXPECT_GT(given, 0.0) << errors;
    EXPECT_LE(given, vesk::MaxFixedStepsPerFrame * (1.0 / 60) + 1e-6) << errors;
}
