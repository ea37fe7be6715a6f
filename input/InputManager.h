#pragma once
// Keyboard, mouse and gamepad state as reported by GLFW, answered per frame.
// GLFW callbacks write the current maps while events are polled; the main loop calls EndFrame()
// just before polling (focused frames only) and UpdateGamepadButtons() right after.
// All codes are GLFW's own key, mouse-button and gamepad-button numbers.
#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/Math.h"

struct GLFWwindow;

namespace vesk {

struct InputEvent;

// What GLFW reports about one joystick slot.
struct JoystickInfo {
    bool present = false;
    bool isGamepad = false;
    std::string gamepadName;
};

class InputManager {
public:
    // Queries (the script API and the physics debug keys read these).
    bool IsKeyDown(int key);
    bool IsKeyPressed(int key);
    // Pressed this frame, or auto-repeated by the system while held since the previous frame.
    bool IsKeyPressedOrRepeated(int key);
    bool GetMouseDown(int button);
    bool GetMouseHold(int button);
    float GetMouseX() const { return static_cast<float>(mouseX); }
    float GetMouseY() const { return static_cast<float>(mouseY); }
    vec2 GetGamepadLeftStick() const;
    bool IsGamepadButtonDown(int button);
    bool IsGamepadButtonPressed(int button);
    bool IsGamepadConnected() const { return gamepadId != -1; }
    bool GetAnyKeyDown() const;

    // Per-frame step. EndFrame copies current into previous (keys, mouse buttons, gamepad buttons; a
    // tapped key or button counts as held in the copy, so it reads up, not pressed, in the next frame);
    // UpdateGamepadButtons refreshes the tracked gamepad buttons from GLFW after the poll.
    void EndFrame();
    void UpdateGamepadButtons();
    // The refresh itself, given GLFW's button bytes (index = gamepad button number).
    void ApplyGamepadButtons(const unsigned char* buttons, int count);
    // The whole gamepad state as one poll saw it: the buttons as above and the axes the stick reads.
    void ApplyGamepadState(const unsigned char* buttons, int count, const float* axes, int axisCount);

    // Start-up: installs the key, mouse-button, cursor-position and joystick callbacks, which reach
    // this manager through the window's user pointer.
    void InstallCallbacks(GLFWwindow* window);
    // Start-up: selects the first joystick slot 0 ... 15 that is present and a gamepad.
    void ScanGamepadsAtStartup();
    // The scan over given slot reports (index = slot), for callers that probe GLFW themselves.
    void SelectFirstGamepad(const JoystickInfo* slots, int count);
    // The hot-plug rules over a given report of the slot.
    void OnJoystickEvent(int jid, int event, const JoystickInfo& slot);

    // GLFW callbacks: each reaches the manager installed on its window (the joystick callback the one
    // on the window whose context is current).
    // What the window callbacks hand on: a key's or mouse button's action, the cursor's position.
    void OnKey(int key, int action);
    void OnMouseButton(int button, int action);
    void OnCursorPosition(double x, double y);

    static void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void MouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
    static void CursorPositionCallback(GLFWwindow* window, double x, double y);
    static void JoystickCallback(int jid, int event);

    // What GLFW reports about a slot right now.
    static JoystickInfo QueryJoystick(int jid);

    std::unordered_map<int, bool> keyCurrent;
    std::unordered_map<int, bool> mouseCurrent;
    std::unordered_map<int, bool> gamepadCurrent;
    std::unordered_map<int, bool> keyPrevious;
    std::unordered_map<int, bool> mousePrevious;
    std::unordered_map<int, bool> gamepadPrevious;
    // Keys and mouse buttons that went down since the last EndFrame, and those of them that also went
    // up again before the frame could see them: a tap reads as pressed and down for one frame.
    std::unordered_set<int> keysDownSinceFrame, keysTapped;
    std::unordered_set<int> buttonsDownSinceFrame, buttonsTapped;
    std::unordered_set<int> keysRepeated; // auto-repeats of held keys since the last EndFrame
    double mouseX = 0.0;
    double mouseY = 0.0;
    int gamepadId = -1;
    // The gamepad's axes (GLFW's order) as the last poll saw them.
    std::array<float, 6> gamepadAxes{};
    // Told of every key, mouse-button and cursor event as it arrives (a recording listens here).
    std::function<void(const InputEvent&)> eventObserver;
};

} // namespace vesk
