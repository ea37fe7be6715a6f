#pragma once
// The process-wide application: its window, the main-thread task list and the console capture.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "app/StreamRedirector.h"

namespace vesk {

class Application {
public:
    // Safe from any thread; the main loop runs each posted task once, in posting order.
    void PostMainThreadTask(std::function<void()> task);
    // Main thread: takes out every task present and runs them outside the lock.
    // True when any task ran.
    bool RunMainThreadTasks();

    std::unique_ptr<AppWindow> window;

private:
    std::vector<std::function<void()>> mainThreadTasks;
    std::mutex mainThreadTasksLock;

public:
    // Installed on the standard output stream from the first step of start-up to the first of shutdown.
    std::unique_ptr<StreamRedirector> consoleCapture;
};

Application& GetApplication();

void PostMainThreadTask(std::function<void()> task);

} // namespace vesk
