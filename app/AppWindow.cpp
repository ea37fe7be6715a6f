#include "app/AppWindow.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>

#include "app/ApplicationConfig.h"
#include "app/FrameMath.h"
#include "platform/Log.h"

namespace vesk {

namespace {
// GLFW reports errors through a callback; the last one explains a failed creation.
std::string lastGlfwError;

void RememberGlfwError(int code, const char* description) {
    lastGlfwError = std::to_string(code) + " " + (description ? description : "");
}

// Once the window exists, GLFW errors are the game maker's to see.
void ReportGlfwError(int code, const char* description) {
    Log(LogLevel::Error, "GLFW", "Error ", code, ": ", description ? description : "");
}

void OnFramebufferSize(GLFWwindow*, int width, int height) {
    if (glad_glViewport) glViewport(0, 0, width, height);
}

// The driver may offer only 4.5 core (Mesa's software renderer does); everything the engine
// draws is core in 4.5, so 4.6 is asked for first and 4.5 second.
GLFWwindow* CreateCoreWindow(int width, int height, GLFWmonitor* monitor, const std::string& caption) {
    for (int minor : {6, 5}) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        if (GLFWwindow* window = glfwCreateWindow(width, height, caption.c_str(), monitor, nullptr))
            return window;
    }
    return nullptr;
}
} // namespace

AppWindow::AppWindow(const std::string& title, int width, int height, bool fullscreen,
                     const std::string& caption)
    : title(title) {
    glfwSetErrorCallback(RememberGlfwError);
    if (!glfwInit()) {
        failure = "GLFW could not be initialised (" + lastGlfwError + ")";
        return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) {
        LogRaw(LogLevel::Error, "Failed to get primary monitor");
        failure = "there is no primary monitor";
        glfwTerminate();
        return;
    }
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (!mode) {
        LogRaw(LogLevel::Error, "Failed to get video mode");
        failure = "the primary monitor reports no video mode";
        glfwTerminate();
        return;
    }

    if (fullscreen) {
        const WindowSize size = FullscreenSize(mode->width, mode->height);
        handle = CreateCoreWindow(size.width, size.height, monitor, caption);
    } else if (width > 0 && height > 0) {
        // X and the driver cannot take windows beyond a few thousand pixels (and end the process on
        // some sizes), so a window is never larger than the monitor it opens on.
        const WindowSize used{std::min(width, mode->width), std::min(height, mode->height)};
        if (used.width != width || used.height != height)
            Log(LogLevel::Warning, "Application", "\"", ApplicationConfigPath, "\" asks for a ", width, " x ",
                height, " window, larger than the monitor's ", mode->width, " x ", mode->height,
                "; the window is ", used.width, " x ", used.height);
        handle = CreateCoreWindow(used.width, used.height, nullptr, caption);
    } else {
        failure = "the window size is " + std::to_string(width) + " x " + std::to_string(height);
    }
    if (!handle) {
        if (failure.empty())
            failure = "no window with an OpenGL 4.5 core context could be made (" + lastGlfwError + ")";
        glfwTerminate();
        return;
    }
    glfwSetErrorCallback(ReportGlfwError);
    glfwMakeContextCurrent(handle);
    glfwSetFramebufferSizeCallback(handle, OnFramebufferSize);
    // The loader has not run yet; glEnable is taken straight from the new context.
    using EnableFunction = void (*)(GLenum);
    if (auto enable = reinterpret_cast<EnableFunction>(glfwGetProcAddress("glEnable"))) enable(GL_DEPTH_TEST);
    glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    SetWindowHandle(handle);
}

AppWindow::~AppWindow() {
    if (!handle) return;
    if (GetWindowHandle() == handle) SetWindowHandle(nullptr);
    glfwDestroyWindow(handle);
}

} // namespace vesk
