#include "platform/Window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace vesk {

namespace {
GLFWwindow* openWindow = nullptr;
WindowSize lastWindowSize{1920, 1080};
} // namespace

WindowSize RememberWindowSize(WindowSize& last, WindowSize reported) {
    if (reported.width > 0 && reported.height > 0) last = reported;
    return last;
}

GLFWwindow* GetWindowHandle() {
    return openWindow;
}

void SetWindowHandle(GLFWwindow* window) {
    openWindow = window;
}

WindowSize GetWindowSize() {
    WindowSize reported;
    if (openWindow) glfwGetWindowSize(openWindow, &reported.width, &reported.height);
    return RememberWindowSize(lastWindowSize, reported);
}

void SetCursorHidden(bool hidden) {
    if (openWindow)
        glfwSetInputMode(openWindow, GLFW_CURSOR, hidden ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
}

void PresentFrame() {
    if (openWindow) glfwSwapBuffers(openWindow);
}

} // namespace vesk
