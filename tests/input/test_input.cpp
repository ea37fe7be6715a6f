#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "input/InputManager.h"
#include "tests/support/LogCapture.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/XSession.h"

using namespace vesk;

namespace {
constexpr int KeyM = GLFW_KEY_M;
constexpr int KeyN = GLFW_KEY_N;

// Drives an input manager of its own through the main loop's order:
// (scene update with queries) -> EndFrame -> poll (callbacks) -> gamepad refresh.
class InputFrames : public ::testing::Test {
protected:
    InputManager& input() { return manager; }

    // One focused frame boundary: the events of `poll` arrive between the copy and the gamepad refresh.
    void NextFrame(const std::function<void()>& poll = {}) {
        input().EndFrame();
        if (poll) poll();
        input().ApplyGamepadButtons(pad.data(), static_cast<int>(pad.size()));
    }
    // An unfocused iteration: events only.
    void UnfocusedPoll(const std::function<void()>& poll) { poll(); }

    void Key(int key, int action) { manager.OnKey(key, action); }
    void Mouse(int button, int action) { manager.OnMouseButton(button, action); }

    InputManager manager;
    std::array<unsigned char, GLFW_GAMEPAD_BUTTON_LAST + 1> pad{};
};

} // namespace

// A tap shorter than a poll still reaches the game: pressed and down for one frame, up in the next.
TEST_F(InputFrames, ATapWithinOnePollIsPressedForOneFrame) {
    NextFrame([this] {
        Key(KeyM, GLFW_PRESS);
        Key(KeyM, GLFW_RELEASE);
        Mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
        Mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    });
    EXPECT_TRUE(input().IsKeyDown(KeyM));
    EXPECT_TRUE(input().IsKeyPressed(KeyM));
    EXPECT_TRUE(input().GetAnyKeyDown());
    EXPECT_TRUE(input().GetMouseDown(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(input().GetMouseHold(GLFW_MOUSE_BUTTON_LEFT));
    NextFrame();
    EXPECT_FALSE(input().IsKeyDown(KeyM));
    EXPECT_FALSE(input().IsKeyPressed(KeyM));
    EXPECT_FALSE(input().GetAnyKeyDown());
    EXPECT_FALSE(input().GetMouseDown(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_FALSE(input().GetMouseHold(GLFW_MOUSE_BUTTON_LEFT));

    // A key held from an earlier frame and released and pressed again within one poll stays held, not pressed.
    NextFrame([this] { Key(KeyN, GLFW_PRESS); });
    NextFrame([this] {
        Key(KeyN, GLFW_RELEASE);
        Key(KeyN, GLFW_PRESS);
    });
    EXPECT_TRUE(input().IsKeyDown(KeyN));
    EXPECT_FALSE(input().IsKeyPressed(KeyN));
    // Released for good within the poll after a tap-free frame: up.
    NextFrame([this] { Key(KeyN, GLFW_RELEASE); });
    EXPECT_FALSE(input().IsKeyDown(KeyN));
}

TEST_F(InputFrames, HeldKeyIsPressedInExactlyOneFrameAndRepeatsAddNone) {
    struct Step {
        std::function<void()> poll;
        bool down, pressed;
    };
    const std::vector<Step> steps = {
        {[this] { Key(KeyN, GLFW_PRESS); }, true, true},
        {{}, true, false},
        {[this] { Key(KeyN, GLFW_REPEAT); }, true, false},
        {[this] { Key(KeyN, GLFW_REPEAT); }, true, false},
        {[this] { Key(KeyN, GLFW_RELEASE); }, false, false},
        {[this] { Key(KeyN, GLFW_PRESS); }, true, true},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        NextFrame(steps[i].poll);
        EXPECT_EQ(input().IsKeyDown(KeyN), steps[i].down) << "frame " << i;
        EXPECT_EQ(input().IsKeyPressed(KeyN), steps[i].pressed) << "frame " << i;
    }
}

TEST_F(InputFrames, QueriesCreateEntriesOnlyWhereTheyShould) {
    EXPECT_FALSE(input().IsKeyDown(1));
    EXPECT_FALSE(input().GetMouseHold(2));
    EXPECT_TRUE(input().keyCurrent.empty());
    EXPECT_TRUE(input().mouseCurrent.empty());

    EXPECT_FALSE(input().IsKeyPressed(3));
    EXPECT_FALSE(input().GetMouseDown(4));
    EXPECT_FALSE(input().IsGamepadButtonDown(5));
    EXPECT_EQ(input().keyCurrent.count(3), 1u);
    EXPECT_EQ(input().keyPrevious.count(3), 1u);
    EXPECT_EQ(input().mouseCurrent.count(4), 1u);
    EXPECT_EQ(input().mousePrevious.count(4), 1u);
    EXPECT_EQ(input().gamepadCurrent.count(5), 1u);
    EXPECT_FALSE(input().IsGamepadButtonPressed(6));
    EXPECT_EQ(input().gamepadPrevious.count(6), 1u);
}

TEST_F(InputFrames, MouseButtonsAndCursor) {
    NextFrame([this] {
        Mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
        input().OnCursorPosition(640.75, 1e-9 + 360.25);
    });
    EXPECT_TRUE(input().GetMouseDown(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(input().GetMouseHold(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_DOUBLE_EQ(input().mouseY, 1e-9 + 360.25);
    EXPECT_EQ(input().GetMouseX(), 640.75f);
    EXPECT_EQ(input().GetMouseY(), static_cast<float>(1e-9 + 360.25));

    NextFrame();
    EXPECT_FALSE(input().GetMouseDown(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(input().GetMouseHold(GLFW_MOUSE_BUTTON_LEFT));

    // Any action other than release counts as held.
    NextFrame([this] { Mouse(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE); Mouse(GLFW_MOUSE_BUTTON_RIGHT, GLFW_REPEAT); });
    EXPECT_FALSE(input().GetMouseHold(GLFW_MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(input().GetMouseDown(GLFW_MOUSE_BUTTON_RIGHT));
}

TEST_F(InputFrames, GamepadButtonFirstQueriedWhileHeld) {
    input().gamepadId = 0;
    pad[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
    NextFrame();
    // Not tracked yet: the refresh skipped it, the first query starts tracking it.
    EXPECT_FALSE(input().IsGamepadButtonDown(GLFW_GAMEPAD_BUTTON_A));
    NextFrame();
    EXPECT_TRUE(input().IsGamepadButtonDown(GLFW_GAMEPAD_BUTTON_A));
    EXPECT_TRUE(input().IsGamepadButtonPressed(GLFW_GAMEPAD_BUTTON_A));
    NextFrame();
    EXPECT_TRUE(input().IsGamepadButtonDown(GLFW_GAMEPAD_BUTTON_A));
    EXPECT_FALSE(input().IsGamepadButtonPressed(GLFW_GAMEPAD_BUTTON_A));
    pad[GLFW_GAMEPAD_BUTTON_A] = GLFW_RELEASE;
    NextFrame();
    EXPECT_FALSE(input().IsGamepadButtonDown(GLFW_GAMEPAD_BUTTON_A));
}

TEST_F(InputFrames, GamepadRefreshTouchesTrackedButtonsOnly) {
    pad.fill(GLFW_PRESS);
    input().gamepadCurrent = {{2, false}, {GLFW_GAMEPAD_BUTTON_LAST + 1, true}, {-1, true}};
    input().ApplyGamepadButtons(pad.data(), static_cast<int>(pad.size()));
    const std::unordered_map<int, bool> expected = {{2, true}, {GLFW_GAMEPAD_BUTTON_LAST + 1, false}, {-1, false}};
    EXPECT_EQ(input().gamepadCurrent, expected);
}

TEST_F(InputFrames, AnyKeyDown) {
    // Gamepad held counts in every frame, but only while a gamepad is selected and the button is tracked.
    pad[GLFW_GAMEPAD_BUTTON_B] = GLFW_PRESS;
    pad[GLFW_GAMEPAD_BUTTON_X] = GLFW_PRESS;
    input().gamepadId = 1;
    NextFrame();
    EXPECT_FALSE(input().GetAnyKeyDown()) << "untracked gamepad buttons never count";
    input().IsGamepadButtonDown(GLFW_GAMEPAD_BUTTON_B);
    for (int frame = 0; frame < 3; ++frame) {
        NextFrame();
        EXPECT_TRUE(input().GetAnyKeyDown()) << "frame " << frame;
    }
    input().gamepadId = -1;
    EXPECT_FALSE(input().GetAnyKeyDown()) << "held entries of a deselected gamepad do not count";

    // Keys and mouse buttons count only in the first frame of the press.
    struct Case {
        const char* what;
        std::function<void()> press;
    };
    const std::vector<Case> cases = {
        {"key", [this] { Key(GLFW_KEY_SPACE, GLFW_PRESS); }},
        {"mouse button", [this] { Mouse(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS); }},
    };
    for (const Case& c : cases) {
        SetUp();
        NextFrame(c.press);
        EXPECT_TRUE(input().GetAnyKeyDown()) << c.what;
        NextFrame();
        EXPECT_FALSE(input().GetAnyKeyDown()) << c.what << " still held";
    }
}

TEST_F(InputFrames, UnfocusedPollsUpdateCurrentButTakeNoCopy) {
    NextFrame([this] { Key(KeyM, GLFW_PRESS); });
    NextFrame();
    EXPECT_TRUE(input().IsKeyDown(KeyM));
    EXPECT_FALSE(input().IsKeyPressed(KeyN));

    // Focus lost after that frame's copy: M released, N pressed, cursor moved, over several iterations.
    NextFrame();
    UnfocusedPoll([this] { Key(KeyM, GLFW_RELEASE); });
    UnfocusedPoll([this] { Key(KeyN, GLFW_PRESS); });
    UnfocusedPoll([this] { input().OnCursorPosition(10, 20); });
    UnfocusedPoll([this] { Key(GLFW_KEY_Q, GLFW_PRESS); Key(GLFW_KEY_Q, GLFW_RELEASE); });

    // The first focused update compares against the copy from before the focus loss.
    EXPECT_FALSE(input().IsKeyDown(KeyM));
    EXPECT_TRUE(input().IsKeyPressed(KeyN));
    EXPECT_TRUE(input().IsKeyPressed(GLFW_KEY_Q)) << "a tap is never lost";
    EXPECT_EQ(input().GetMouseX(), 10.0f);
    EXPECT_EQ(input().GetMouseY(), 20.0f);
    NextFrame();
    EXPECT_FALSE(input().IsKeyPressed(KeyN));
}

TEST_F(InputFrames, EndFrameCopiesAllThreeMaps) {
    input().keyCurrent = {{1, true}};
    input().mouseCurrent = {{2, true}};
    input().gamepadCurrent = {{3, true}};
    input().EndFrame();
    EXPECT_EQ(input().keyPrevious, input().keyCurrent);
    EXPECT_EQ(input().mousePrevious, input().mouseCurrent);
    EXPECT_EQ(input().gamepadPrevious, input().gamepadCurrent);
}

TEST_F(InputFrames, GamepadHotPlug) {
    const JoystickInfo gamepad{true, true, "Pad One"};
    const JoystickInfo secondGamepad{true, true, "Pad Two"};
    const JoystickInfo plainJoystick{true, false, ""};
    const JoystickInfo gone{};
    struct Step {
        int jid, event;
        JoystickInfo slot;
        int selected;
        const char* printed;
    };
    const std::vector<Step> steps = {
        {4, GLFW_CONNECTED, plainJoystick, -1, ""},
        {1, GLFW_CONNECTED, gamepad, 1, "Gamepad connected: Pad One\n"},
        {3, GLFW_CONNECTED, secondGamepad, 1, ""},
        // Any joystick going away deselects, even the plain one in slot 4.
        {4, GLFW_DISCONNECTED, gone, -1, "Gamepad disconnected.\n"},
        {2, GLFW_DISCONNECTED, gone, -1, "Gamepad disconnected.\n"},
        // The pad in slot 3 is only picked up once it connects again.
        {3, GLFW_CONNECTED, secondGamepad, 3, "Gamepad connected: Pad Two\n"},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        LogCapture out(LogLevel::Debug);
        input().OnJoystickEvent(steps[i].jid, steps[i].event, steps[i].slot);
        EXPECT_EQ(input().gamepadId, steps[i].selected) << "step " << i;
        EXPECT_EQ(input().IsGamepadConnected(), steps[i].selected != -1) << "step " << i;
        EXPECT_EQ(out.Text(), steps[i].printed) << "step " << i;
    }
}

TEST_F(InputFrames, StartupScanTakesFirstPresentGamepad) {
    struct Case {
        std::vector<JoystickInfo> slots;
        int selected;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {{{}, {true, false, ""}, {true, true, "Left Pad"}, {true, true, "Right Pad"}}, 2,
         "Gamepad detected at startup: Left Pad\n"},
        {{{}, {true, false, ""}, {false, true, "stale"}}, -1, ""},
        {{}, -1, ""},
    };
    for (const Case& c : cases) {
        manager = InputManager{};
        LogCapture out(LogLevel::Debug);
        input().SelectFirstGamepad(c.slots.data(), static_cast<int>(c.slots.size()));
        EXPECT_EQ(input().gamepadId, c.selected);
        EXPECT_EQ(out.Text(), c.printed);
    }
}

// The GLFW side, on this machine without any joystick.
// A private X display per test process: other tests' windows on a shared screen would take the
// keyboard focus that the sent events need.
class InputWithGlfw : public InputFrames {
protected:
    static void SetUpTestSuite() {
        display = std::make_unique<XSession>(false);
        ASSERT_TRUE(display->Ready()) << "no private X display (is Xvfb installed?)";
        setenv("DISPLAY", display->Display().c_str(), 1);
        ASSERT_EQ(glfwInit(), GLFW_TRUE) << "GLFW needs an X display";
    }
    static void TearDownTestSuite() {
        glfwTerminate();
        display.reset();
    }
    static inline std::unique_ptr<XSession> display;
};

TEST_F(InputWithGlfw, NoJoysticksMeansNoGamepad) {
    LogCapture out(LogLevel::Debug);
    input().ScanGamepadsAtStartup();
    EXPECT_EQ(input().gamepadId, -1);
    for (int jid = 0; jid <= GLFW_JOYSTICK_LAST; ++jid) EXPECT_FALSE(InputManager::QueryJoystick(jid).present);

    // A connect report for an empty slot selects nothing; a disconnect always deselects.
    input().OnJoystickEvent(0, GLFW_CONNECTED, InputManager::QueryJoystick(0));
    EXPECT_EQ(input().gamepadId, -1);
    input().gamepadId = 6;
    input().OnJoystickEvent(9, GLFW_DISCONNECTED, InputManager::QueryJoystick(9));
    EXPECT_EQ(input().gamepadId, -1);
    EXPECT_EQ(out.Text(), "Gamepad disconnected.\n");
}

TEST_F(InputWithGlfw, FailedGamepadReadsLeaveStateAlone) {
    for (int selected : {-1, 5}) {
        input().gamepadId = selected;
        input().gamepadCurrent = {{0, true}, {1, false}};
        input().UpdateGamepadButtons();
        const std::unordered_map<int, bool> unchanged = {{0, true}, {1, false}};
        EXPECT_EQ(input().gamepadCurrent, unchanged) << "gamepadId " << selected;
        EXPECT_EQ(input().GetGamepadLeftStick(), vec2(0, 0)) << "gamepadId " << selected;
    }
}

TEST_F(InputWithGlfw, InstallsTheFourCallbacks) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "input", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    input().InstallCallbacks(window);
    EXPECT_EQ(glfwSetKeyCallback(window, nullptr), &InputManager::KeyCallback);
    EXPECT_EQ(glfwSetMouseButtonCallback(window, nullptr), &InputManager::MouseButtonCallback);
    EXPECT_EQ(glfwSetCursorPosCallback(window, nullptr), &InputManager::CursorPositionCallback);
    EXPECT_EQ(glfwSetJoystickCallback(nullptr), &InputManager::JoystickCallback);
    EXPECT_EQ(glfwGetWindowUserPointer(window), &input()) << "the callbacks reach the manager through the window";
    glfwDestroyWindow(window);
}

// Real X events through a real window: the installed callbacks fill the maps during polling.
TEST_F(InputWithGlfw, XEventsReachTheMapsThroughPolling) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* window = glfwCreateWindow(200, 100, "vesk-input-events", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    input().InstallCallbacks(window);
    const auto pollUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done() && std::chrono::steady_clock::now() < end) glfwWaitEventsTimeout(0.01);
        return done();
    };
    glfwPollEvents();
    const std::string target = "WID=$(xdotool search --name vesk-input-events | head -1) && xdotool windowfocus --sync $WID && ";
    ASSERT_EQ(std::system((target + "xdotool mousemove --window $WID 30 40 keydown m mousedown 1").c_str()), 0);
    EXPECT_TRUE(pollUntil([&] { return input().IsKeyDown(GLFW_KEY_M) && input().GetMouseHold(0); }));
    EXPECT_EQ(input().GetMouseX(), 30.0f);
    EXPECT_EQ(input().GetMouseY(), 40.0f);
    EXPECT_TRUE(input().IsKeyPressed(GLFW_KEY_M));
    input().EndFrame(); // the frame that saw the press ends; the release comes in a later poll
    ASSERT_EQ(std::system("xdotool keyup m mouseup 1"), 0);
    EXPECT_TRUE(pollUntil([&] { return !input().IsKeyDown(GLFW_KEY_M) && !input().GetMouseHold(0); }));
    glfwDestroyWindow(window);
}
