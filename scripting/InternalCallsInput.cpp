// Keyboard, mouse and gamepad queries; codes are GLFW's, passed through unchanged.
#include <GLFW/glfw3.h>

#include "input/InputManager.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

void Input_GetMouseX(float* x) {
    if (x) *x = Game().input.GetMouseX();
}
void Input_GetMouseY(float* y) {
    if (y) *y = Game().input.GetMouseY();
}
MonoBoolean Input_IsKeyDown(std::int32_t key) { return ToManaged(Game().input.IsKeyDown(key)); }
MonoBoolean Input_IsKeyPressed(std::int32_t key) { return ToManaged(Game().input.IsKeyPressed(key)); }
MonoBoolean Input_GetMouseDown(std::int32_t button) { return ToManaged(Game().input.GetMouseDown(button)); }
MonoBoolean Input_GetMouseHold(std::int32_t button) { return ToManaged(Game().input.GetMouseHold(button)); }

// Axes 0 and 1 as the last poll (or the replay) saw them, (0, 0) without a gamepad; 1 when there is one.
std::int32_t Input_GetGamepadLeftStick(vec2* stick) {
    const InputManager& input = Game().input;
    if (stick) *stick = input.GetGamepadLeftStick();
    return input.IsGamepadConnected() ? 1 : 0;
}

MonoBoolean Input_IsGamepadButtonDown(std::int32_t button) {
    return ToManaged(Game().input.IsGamepadButtonDown(button));
}
MonoBoolean Input_IsGamepadButtonPressed(std::int32_t button) {
    return ToManaged(Game().input.IsGamepadButtonPressed(button));
}
MonoBoolean Input_IsGamepadConnected() { return ToManaged(Game().input.IsGamepadConnected()); }
MonoBoolean Input_GetAnyKeyDown() { return ToManaged(Game().input.GetAnyKeyDown()); }

} // namespace

VESK_DEFINE_CALL_FAMILY(Input)

} // namespace vesk
