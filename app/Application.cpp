#include "app/Application.h"

#include <GLFW/glfw3.h>

#include "app/FrameMath.h"
#include "app/LogSink.h"

namespace vesk {

bool isRunning = false;
std::int32_t engineMode = 0;
bool sceneChanged = false;
double deltaTime = 0.0;
std::int32_t fixedStepCount = 0;
std::int32_t framesPerSecond = 0;

namespace {
WindowSize lastWindowSize{1920, 1080};
}

void Application::PostMainThreadTask(std::function<void()> task) {
    std::lock_guard guard(mainThreadTasksLock);
    mainThreadTasks.push_back(std::move(task));
}

void Application::RunMainThreadTasks() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard guard(mainThreadTasksLock);
        due.swap(mainThreadTasks);
    }
    for (auto& task : due)
        if (task) task();
}

Application& GetApplication() {
    // The log sink is made first so that it outlives the application and its console capture,
    // which hands the sink a last unfinished line when it goes at process exit.
    GetLogSink();
    static Application application;
    return application;
}

GLFWwindow* GetWindowHandle() {
    const auto& window = GetApplication().window;
    return window ? window->handle : nullptr;
}

WindowSize GetWindowSize() {
    WindowSize reported;
    if (GLFWwindow* window = GetWindowHandle()) glfwGetWindowSize(window, &reported.width, &reported.height);
    return RememberWindowSize(lastWindowSize, reported);
}

void RequestQuit() {
    isRunning = false;
}

void SetCursorHidden(bool hidden) {
    if (GLFWwindow* window = GetWindowHandle())
        glfwSetInputMode(window, GLFW_CURSOR, hidden ? GLFW_CURSOR_HIDDEN : GLFW_CURSOR_NORMAL);
}

std::int32_t GetFramesPerSecond() {
    return framesPerSecond;
}

void PostMainThreadTask(std::function<void()> task) {
    GetApplication().PostMainThreadTask(std::move(task));
}

} // namespace vesk
