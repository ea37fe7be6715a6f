#pragma once
// The process's one game window as every layer below the application sees it: its size, its
// cursor and the frame it presents. The application opens the window and hands over its handle.
#include <functional>

struct GLFWwindow;

namespace vesk {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

// `reported` when both sides are positive (and then remembered in `last`), else `last`.
WindowSize RememberWindowSize(WindowSize& last, WindowSize reported);

// The open game window, or null before it exists, after it closed, or when it could not be made.
GLFWwindow* GetWindowHandle();
void SetWindowHandle(GLFWwindow* window);

// The window's size in screen coordinates, as GLFW last reported it (when the window was handed
// over, and through its size callback as events are polled); while it reports no positive size
// (minimised, or no window) the last positive size, initially 1920 x 1080. Asks the window system
// nothing. The window's size callback is this module's: one installed before SetWindowHandle is
// still called, one installed after it replaces this module's reports.
WindowSize GetWindowSize();
// Asks the window system for the size now (a round trip), remembers it as above and returns it:
// for a size needed before the events of a resize have been polled.
WindowSize RefreshWindowSize();
void SetCursorHidden(bool hidden);
// Shows the frame drawn into the back buffer; nothing without a window.
void PresentFrame();

// A run without a window (headless): the engine draws into `framebuffer`, and `size` is the
// window's size from here on.
void SetOffscreenWindow(WindowSize size, unsigned framebuffer);
// The framebuffer that stands for the window: 0 (the window's own) unless an offscreen one is set.
unsigned WindowFramebuffer();

} // namespace vesk
