/*
 * Turns GLFW's key, mouse, cursor and joystick events into answers that hold for one frame. The
 * static callbacks find the manager through the window's user pointer and hand events to the On...
 * methods, which update the current maps. Queries compare those with the previous maps, the copies
 * EndFrame made, and consult the tapped sets so that a press and release between two frames still
 * counts. Gamepad buttons and axes are polled instead of driven by events.
 */
#include "input/InputManager.h"

#include "input/InputRecording.h"
#include "platform/Log.h"

#include <GLFW/glfw3.h>

#include <array>

namespace vesk {

namespace {
// A missing entry reads as not held.
bool Held(const std::unordered_map<int, bool>& map, int code) {
    const auto it = map.find(code);
    return it != map.end() && it->second;
}

// Went down this frame: held now, not held at the previous copy. Missing entries are inserted
// as false, which is what makes a code tracked by the next copy.
bool WentDown(std::unordered_map<int, bool>& current, std::unordered_map<int, bool>& previous, int code) {
    const bool now = current[code];
    const bool before = previous[code];
    return now && !before;
}

bool AnyWentDown(const std::unordered_map<int, bool>& current, const std::unordered_map<int, bool>& previous,
                 const std::unordered_set<int>& tapped) {
    // Walking current alone is enough, because Record writes an entry there for each code it puts
    // in tapped. After a tap that entry is false, so held alone would miss it.
    for (const auto& [code, held] : current)
        if ((held || tapped.contains(code)) && !Held(previous, code)) return true;
    return false;
}

// A press, or a release of a code that went down since the last frame (a tap the frame must still see).
void Record(std::unordered_map<int, bool>& current, std::unordered_set<int>& downSinceFrame,
            std::unordered_set<int>& tapped, int code, bool down) {
    // Key 65 pressed and released between two EndFrame calls ends with current false and an entry
    // in tapped. Released a frame after its press, it is no longer in downSinceFrame, so it simply
    // goes up.
    current[code] = down;
    if (down)
        downSinceFrame.insert(code);
    else if (downSinceFrame.contains(code))
        tapped.insert(code);
}

void CopyForNextFrame(const std::unordered_map<int, bool>& current, std::unordered_map<int, bool>& previous,
                      std::unordered_set<int>& downSinceFrame, std::unordered_set<int>& tapped) {
    previous = current;
    // Marked after the copy, which would otherwise overwrite it: a code that was tapped and stayed
    // up is false in current.
    for (int code : tapped) previous[code] = true;
    downSinceFrame.clear();
    tapped.clear();
}
} // namespace

bool InputManager::IsKeyDown(int key) { return Held(keyCurrent, key) || keysTapped.contains(key); }

bool InputManager::IsKeyPressed(int key) {
    // WentDown misses a tap, since the release has already set current to false; the second test
    // catches it. A key held from an earlier frame that repeats and is released within this one
    // lands in keysTapped too, and the check of keyPrevious keeps it from reading as a new press.
    return WentDown(keyCurrent, keyPrevious, key) || (keysTapped.contains(key) && !keyPrevious[key]);
}

bool InputManager::IsKeyPressedOrRepeated(int key) { return IsKeyPressed(key) || keysRepeated.contains(key); }

bool InputManager::GetMouseDown(int button) {
    return WentDown(mouseCurrent, mousePrevious, button) || (buttonsTapped.contains(button) && !mousePrevious[button]);
}

bool InputManager::GetMouseHold(int button) { return Held(mouseCurrent, button) || buttonsTapped.contains(button); }

vec2 InputManager::GetGamepadLeftStick() const {
    // The axes keep the values of the last poll after a disconnect, because UpdateGamepadButtons
    // then returns early, so the id decides whether they count.
    if (gamepadId == -1) return {0.0f, 0.0f};
    return {gamepadAxes[GLFW_GAMEPAD_AXIS_LEFT_X], gamepadAxes[GLFW_GAMEPAD_AXIS_LEFT_Y]};
}

// The lookup inserts a missing button as false, and that entry is what ApplyGamepadButtons
// refreshes. The first question about a button therefore reads up, whatever its state; the next
// poll fills in the real one.
bool InputManager::IsGamepadButtonDown(int button) { return gamepadCurrent[button]; }

bool InputManager::IsGamepadButtonPressed(int button) { return WentDown(gamepadCurrent, gamepadPrevious, button); }

bool InputManager::GetAnyKeyDown() const {
    if (AnyWentDown(mouseCurrent, mousePrevious, buttonsTapped)) return true;
    // Gamepad buttons count for as long as they are held, unlike keys and mouse buttons, which
    // count only in the frame they go down. Only buttons asked about before are in the map.
    if (gamepadId != -1)
        for (const auto& [button, held] : gamepadCurrent)
            if (held) return true;
    return AnyWentDown(keyCurrent, keyPrevious, keysTapped);
}

void InputManager::EndFrame() {
    CopyForNextFrame(keyCurrent, keyPrevious, keysDownSinceFrame, keysTapped);
    CopyForNextFrame(mouseCurrent, mousePrevious, buttonsDownSinceFrame, buttonsTapped);
    gamepadPrevious = gamepadCurrent;
    keysRepeated.clear();
}

void InputManager::UpdateGamepadButtons() {
    GLFWgamepadstate state;
    if (gamepadId == -1 || !glfwGetGamepadState(gamepadId, &state)) return;
    ApplyGamepadState(state.buttons, GLFW_GAMEPAD_BUTTON_LAST + 1, state.axes, GLFW_GAMEPAD_AXIS_LAST + 1);
}

void InputManager::ApplyGamepadState(const unsigned char* buttons, int count, const float* axes, int axisCount) {
    ApplyGamepadButtons(buttons, count);
    for (int i = 0; i < static_cast<int>(gamepadAxes.size()); ++i) gamepadAxes[i] = i < axisCount ? axes[i] : 0.0f;
}

void InputManager::ApplyGamepadButtons(const unsigned char* buttons, int count) {
    // Only buttons a script has asked about are tracked; numbers GLFW has no button for read as up.
    for (auto& [button, held] : gamepadCurrent)
        held = button >= 0 && button < count && buttons[button] == GLFW_PRESS;
}

void InputManager::InstallCallbacks(GLFWwindow* window) {
    // GLFW keeps just this raw pointer, so the manager must stay at the same address for as long
    // as the window can deliver events.
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, KeyCallback);
    glfwSetMouseButtonCallback(window, MouseButtonCallback);
    glfwSetCursorPosCallback(window, CursorPositionCallback);
    glfwSetJoystickCallback(JoystickCallback);
}

void InputManager::ScanGamepadsAtStartup() {
    std::array<JoystickInfo, GLFW_JOYSTICK_LAST + 1> slots;
    for (int jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid) slots[jid] = QueryJoystick(jid);
    SelectFirstGamepad(slots.data(), static_cast<int>(slots.size()));
}

void InputManager::SelectFirstGamepad(const JoystickInfo* slots, int count) {
    for (int jid = 0; jid < count; ++jid) {
        if (!slots[jid].present || !slots[jid].isGamepad) continue;
        gamepadId = jid;
        LogRaw(LogLevel::Debug, "Gamepad detected at startup: ", slots[jid].gamepadName);
        return;
    }
}

void InputManager::OnJoystickEvent(int jid, int event, const JoystickInfo& slot) {
    // A pad that connects while another is selected is ignored.
    if (gamepadId == -1 && slot.present && slot.isGamepad && event == GLFW_CONNECTED) {
        gamepadId = jid;
        LogRaw(LogLevel::Debug, "Gamepad connected: ", slot.gamepadName);
        return;
    }
    // Any joystick going away deselects the gamepad, even one that was not selected.
    if (event == GLFW_DISCONNECTED) {
        LogRaw(LogLevel::Debug, "Gamepad disconnected.");
        gamepadId = -1;
    }
}

namespace {
// The input manager that listens to the window (set by InstallCallbacks), or null.
InputManager* ListenerOf(GLFWwindow* window) {
    // The joystick path passes the current context, which is null when the calling thread has
    // none.
    return window ? static_cast<InputManager*>(glfwGetWindowUserPointer(window)) : nullptr;
}
} // namespace

void InputManager::OnKey(int key, int action) {
    // The observer gets the raw event before any state changes, and it also hears events replayed
    // through ApplyInputEvent, since those enter here as well.
    if (eventObserver) eventObserver(InputEvent{InputEventKind::Key, key, action});
    if (action == GLFW_REPEAT) keysRepeated.insert(key);
    if (action == GLFW_PRESS || action == GLFW_REPEAT)
        Record(keyCurrent, keysDownSinceFrame, keysTapped, key, true);
    else if (action == GLFW_RELEASE)
        Record(keyCurrent, keysDownSinceFrame, keysTapped, key, false);
}

void InputManager::OnMouseButton(int button, int action) {
    if (eventObserver) eventObserver(InputEvent{InputEventKind::MouseButton, button, action});
    Record(mouseCurrent, buttonsDownSinceFrame, buttonsTapped, button, action != GLFW_RELEASE);
}

void InputManager::OnCursorPosition(double x, double y) {
    if (eventObserver) eventObserver(InputEvent{InputEventKind::Cursor, 0, 0, x, y});
    mouseX = x;
    mouseY = y;
}

void InputManager::KeyCallback(GLFWwindow* window, int key, int, int action, int) {
    if (InputManager* input = ListenerOf(window)) input->OnKey(key, action);
}

void InputManager::MouseButtonCallback(GLFWwindow* window, int button, int action, int) {
    if (InputManager* input = ListenerOf(window)) input->OnMouseButton(button, action);
}

void InputManager::CursorPositionCallback(GLFWwindow* window, double x, double y) {
    if (InputManager* input = ListenerOf(window)) input->OnCursorPosition(x, y);
}

// Joystick events name no window: they go to the listener of the game's window, whose context is
// the one current on the main thread.
void InputManager::JoystickCallback(int jid, int event) {
    if (InputManager* input = ListenerOf(glfwGetCurrentContext()))
        input->OnJoystickEvent(jid, event, QueryJoystick(jid));
}

JoystickInfo InputManager::QueryJoystick(int jid) {
    JoystickInfo info;
    info.present = glfwJoystickPresent(jid) == GLFW_TRUE;
    info.isGamepad = info.present && glfwJoystickIsGamepad(jid) == GLFW_TRUE;
    // glfwGetGamepadName may return null, and a std::string must not be assigned a null pointer.
    if (info.isGamepad)
        if (const char* name = glfwGetGamepadName(jid)) info.gamepadName = name;
    return info;
}

} // namespace vesk
