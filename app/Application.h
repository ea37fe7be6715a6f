#pragma once
// The process-wide application: its window, the main-thread task list, the console capture,
// and the values every subsystem reads (running flag, engine mode, frame timing).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "app/StreamRedirector.h"

struct GLFWwindow;

namespace vesk {

// Process-wide values. Main thread only.
extern bool isRunning;          // the main loop ends when false
extern std::int32_t engineMode; // 1 play, 0 a scene change is in progress
extern bool sceneChanged;       // set by a script's scene change, cleared by the scene update
extern double deltaTime;        // seconds between the two most recent focused frames
inline constexpr double fixedDeltaTime = 1.0 / 60.0;
extern std::int32_t fixedStepCount; // fixed steps due in the current frame
extern std::int32_t framesPerSecond;

class Application {
public:
    // Safe from any thread; the main loop runs each posted task once, in posting order.
    void PostMainThreadTask(std::function<void()> task);
    // Main thread: takes out every task present and runs them outside the lock.
    void RunMainThreadTasks();

    std::unique_ptr<AppWindow> window;

private:
    std::vector<std::function<void()>> mainThreadTasks;
    std::mutex mainThreadTasksLock;

public:
    // Installed on the standard output stream from the first step of start-up to the first of shutdown.
    std::unique_ptr<StreamRedirector> consoleCapture;
};

Application& GetApplication();

// The window's size in screen coordinates; while it reports no positive size (minimised, or no
// window) the last positive size, initially 1920 x 1080.
WindowSize GetWindowSize();
void RequestQuit();
void SetCursorHidden(bool hidden);
std::int32_t GetFramesPerSecond();
// Null before the window exists or when it could not be made.
GLFWwindow* GetWindowHandle();
void PostMainThreadTask(std::function<void()> task);

} // namespace vesk
