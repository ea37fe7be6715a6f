#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace vesk;

using namespace std::chrono_literals;

namespace {
// A small windowed game with one empty scene, the engine's shaders and its core assembly. Its log
// shows debug lines: the probe's reports are captured console lines.
void WriteSmallGame(const GameFolder& game) {
    game.WriteConfig(R"({"Title": "End to end", "Width": 320, "Height": 180,
                         "Scene": "../Assets/Scenes/Empty.scene", "Fullscreen": false, "Graphics Quality": "Low",
                         "Log Level": "debug"})");
    game.Write("Assets/Scenes/Empty.scene", R"({"Entities": []})");
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    if (std::filesystem::exists(VESK_SCRIPTCORE_DLL))
        game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
}

// Queries the windows at the moment of the call. Streamed into a gtest assertion, it is evaluated
// only when that assertion fails.
std::string Diagnose(const XSession& x, ChildProcess& engine) {
    return "engine " + std::string(engine.Running() ? "running" : "ended") + "; windows:\n" +
           x.Run("wmctrl -l").output + "engine errors:\n" + engine.ErrorOutput();
}

// Closes the window as a player does (the window manager's close request) and waits for the end.
std::optional<int> CloseAndWait(const XSession& x, ChildProcess& engine, const std::string& window) {
    x.Run("wmctrl -i -c " + window);
    // An empty optional compares unequal to 0, so a program that has not ended in time fails the
    // callers' check just as a bad status does.
    return engine.Wait(10s);
}

// A program of the engine running the small game on a private display with a window manager.
class SmallGameWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.Ready());
        WriteSmallGame(game);
    }
    // Starts the program in the game's bin/ and waits for its window: the window's id, or empty.
    std::string Start(const std::vector<std::string>& arguments) {
        program = std::make_unique<ChildProcess>(arguments, game.Bin(), x.Environment());
        const auto window = x.FindWindow(WindowCaption, 15s);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // Callers check for the empty id themselves.
        EXPECT_TRUE(window) << Diagnose(x, *program);
        return window.value_or("");
    }

    // Members are destroyed in reverse order: the program's object first, then the folder it runs
    // in, then the display.
    XSession x;
    GameFolder game;
    std::unique_ptr<ChildProcess> program;
};
} // namespace

TEST_F(SmallGameWindow, CarriesTheCaptionAndClosingItEndsWithStatusZero) {
    const std::string window = Start({VESK_EXECUTABLE});
    ASSERT_FALSE(window.empty());
    EXPECT_NE(x.Run("wmctrl -l").output.find(WindowCaption), std::string::npos);
    const CommandResult geometry = x.Run("xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.output.find("320x180"), std::string::npos) << geometry.output;
    EXPECT_TRUE(program->Running());

    EXPECT_EQ(CloseAndWait(x, *program, window), 0) << program->ErrorOutput();
}

TEST_F(SmallGameWindow, AKeyHeldOnTheWindowReachesTheKeyMap) {
    const std::string window = Start({VESK_INPUT_PROBE});
    ASSERT_FALSE(window.empty());
    ChildProcess& probe = *program;

    // Reports reach the standard error stream through the console capture and the engine log.
    auto lastReport = [&] {
        // The newest report counts, so the search runs from the end: "keys held:\nkeys held: 65\n"
        // gives "keys held: 65". Without a closing newline the rest of the text is taken, since
        // substr clamps the length.
        const std::string text = probe.ErrorOutput();
        const size_t at = text.rfind("keys held:");
        return at == std::string::npos ? std::string("(none yet)")
                                       : text.substr(at, text.find('\n', at) - at);
    };
    // The empty report must come first: it shows that the probe is running frames and that a later
    // 65 stems from the key pressed here.
    ASSERT_TRUE(WaitUntil([&] { return lastReport() == "keys held:"; }, 10s)) << lastReport();

    // In this chained call --sync waits for the focus before the key goes down, or the press could
    // land elsewhere. The key stays down until the keyup below.
    x.Run("xdotool windowfocus --sync " + window + " keydown a");
    EXPECT_TRUE(WaitUntil([&] { return lastReport() == "keys held: 65"; }, 5s)) << lastReport(); // GLFW_KEY_A
    x.Run("xdotool keyup a");
    EXPECT_TRUE(WaitUntil([&] { return lastReport() == "keys held:"; }, 5s)) << lastReport();

    EXPECT_EQ(CloseAndWait(x, probe, window), 0) << probe.ErrorOutput();
}

TEST(EndToEnd, AQuitRequestEndsTheLoopAndShutsDownWithStatusZero) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    WriteSmallGame(game);
    ChildProcess probe({VESK_INPUT_PROBE, "quit"}, game.Bin(), x.Environment());
    EXPECT_EQ(probe.Wait(15s), 0) << probe.ErrorOutput();
    const std::string log = probe.ErrorOutput();
    EXPECT_NE(log.find("keys held:"), std::string::npos) << "captured while running";
    EXPECT_NE(log.find("scene running: yes"), std::string::npos) << log;
    EXPECT_NE(log.find("after the loop the scene is exited"), std::string::npos) << log;
    // Equality, not a search: one report straying to standard output during the run would fail
    // here.
    EXPECT_EQ(probe.Output(), "after shutdown\n") << "standard output has its own buffer back";
}

TEST(EndToEnd, FullscreenWithoutAWindowManagerStillRunsFrames) {
    XSession x(false, "1920x1200x24");
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    WriteSmallGame(game);
    game.WriteConfig(
        R"({"Width": 0, "Height": 0, "Scene": "../Assets/Scenes/Empty.scene", "Fullscreen": true, "Log Level": "debug"})");
    // Reports run only in focused frames: the first one asks to quit.
    ChildProcess probe({VESK_INPUT_PROBE, "quit"}, game.Bin(), x.Environment());
    EXPECT_EQ(probe.Wait(15s), 0) << probe.ErrorOutput();
    EXPECT_NE(probe.ErrorOutput().find("keys held:"), std::string::npos) << probe.ErrorOutput();
}

TEST_F(SmallGameWindow, LosingFocusMinimisesTheWindow) {
    const std::string window = Start({VESK_EXECUTABLE});
    ASSERT_FALSE(window.empty());

    // A minimised window carries _NET_WM_STATE_HIDDEN, a property the window manager maintains.
    auto hidden = [&] {
        return x.Run("xprop -id " + window + " _NET_WM_STATE").output.find("HIDDEN") != std::string::npos;
    };
    auto active = [&] { return x.Run("xdotool getactivewindow").output == window + "\n"; };
    // The window must hold the focus before it can lose it, so this wait precedes the second
    // program.
    ASSERT_TRUE(WaitUntil(active, 5s));
    EXPECT_FALSE(hidden());

    // Another window takes the focus: the engine iconifies its own.
    ChildProcess other({"/usr/bin/xeyes"}, game.Root(), x.Environment());
    const auto otherWindow = x.FindWindow("xeyes", 10s);
    ASSERT_TRUE(otherWindow);
    x.Run("xdotool windowfocus " + *otherWindow);
    EXPECT_TRUE(WaitUntil(hidden, 5s));

    // Brought back, it runs on and still closes cleanly.
    x.Run("wmctrl -i -a " + window);
    EXPECT_TRUE(WaitUntil(active, 5s));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(CloseAndWait(x, *program, window), 0) << program->ErrorOutput();
}

TEST(EndToEnd, AMissingConfigurationIsReportedAndTheProcessFails) {
    XSession x(false);
    ASSERT_TRUE(x.Ready());
    GameFolder game; // no application.config
    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    const std::optional<int> status = engine.Wait(15s);
    ASSERT_TRUE(status) << "the engine must not wait in a loop without a window";
    EXPECT_NE(*status, 0);
    const std::string errors = engine.ErrorOutput();
    EXPECT_NE(errors.find("\"../application.config\" was missing or unreadable"), std::string::npos)
        << errors;
    // The relative path alone depends on the working directory, so the message must also name the
    // full one.
    EXPECT_NE(errors.find((game.Root() / "application.config").string()), std::string::npos) << errors;
}
