#pragma once
// The one OS window with its OpenGL core context.
#include <string>

#include "platform/Window.h"

namespace vesk {

// The caption unless the game's configuration gives one: games, tests and tools find the window by it.
inline constexpr const char* WindowCaption = "VESK | Quillfern";

// Opening the window makes it the game window of platform/Window.h; closing it ends that.
class AppWindow {
public:
    AppWindow() = default;
    // Initialises GLFW and opens the window; on failure `handle` is null, GLFW is terminated and
    // `failure` says what went wrong. `title` is kept, not shown; `caption` is shown.
    AppWindow(const std::string& title, int width, int height, bool fullscreen,
              const std::string& caption = WindowCaption);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    GLFWwindow* handle = nullptr;
    std::string title;
    std::string failure;
};

} // namespace vesk
