#pragma once
// The one OS window with its OpenGL core context.
#include <string>

struct GLFWwindow;

namespace vesk {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

inline constexpr const char* WindowCaption = "VESK | Quillfern";

class AppWindow {
public:
    AppWindow() = default;
    // Initialises GLFW and opens the window; on failure `handle` is null, GLFW is terminated and
    // `failure` says what went wrong.
    AppWindow(const std::string& title, int width, int height, bool fullscreen);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    GLFWwindow* handle = nullptr;
    std::string title;
    std::string failure;
};

} // namespace vesk
