#include "platform/Window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace vesk {

namespace {
GLFWwindow* openWindow = nullptr;
WindowSize lastWindowSize{1920, 1080};
// A size callback that was on the window before this module's, still told of every change.
GLFWwindowsizefun previousSizeCallback = nullptr;
unsigned offscreenFramebuffer = 0;

// The size is kept from GLFW's reports instead of being asked for: asking is a round trip to the
// window system, and the frame needs the size every time it draws.
void OnWindowSize(GLFWwindow* window, int width, int height) {
    if (window == openWindow) RememberWindowSize(lastWindowSize, {width, height});
    if (previousSizeCallback) previousSizeCallback(window, width, height);
}
} // namespace

WindowSize RememberWindowSize(WindowSize& last, WindowSize reported) {
    if (reported.width > 0 && reported.height > 0) last = reported;
    return last;
}

GLFWwindow* GetWindowHandle() {
    return openWindow;
}

void SetWindowHandle(GLFWwindow* window) {
    if (window == openWindow) return;
    if (openWindow) {
        glfwSetWindowSizeCallback(openWindow, previousSizeCallback);
        previousSizeCallback = nullptr;
    }
    openWindow = window;
    if (!window) return;
    GLFWwindowsizefun previous = glfwSetWindowSizeCallback(window, OnWindowSize);
    previousSizeCallback = previous == OnWindowSize ? nullptr : previous;
    RefreshWindowSize();
}

WindowSize GetWindowSize() {
    return lastWindowSize;
}

WindowSize RefreshWindowSize() {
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

void SetOffscreenWindow(WindowSize size, unsigned framebuffer) {
    lastWindowSize = size;
    offscreenFramebuffer = framebuffer;
}

unsigned WindowFramebuffer() {
    return offscreenFramebuffer;
}

} // namespace vesk
