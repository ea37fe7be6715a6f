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

// The window's size in screen coordinates; while it reports no positive size (minimised, or no
// window) the last positive size, initially 1920 x 1080.
WindowSize GetWindowSize();
void SetCursorHidden(bool hidden);
// Shows the frame drawn into the back buffer; nothing without a window.
void PresentFrame();

} // namespace vesk
