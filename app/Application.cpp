/*
 * Collects callables posted under a mutex and runs them in batches wherever RunMainThreadTasks is
 * called; free functions reach the single shared instance.
 */
#include "app/Application.h"

#include <GLFW/glfw3.h>

#include "app/FrameMath.h"

namespace vesk {

void Application::PostMainThreadTask(std::function<void()> task) {
    std::lock_guard guard(mainThreadTasksLock);
    mainThreadTasks.push_back(std::move(task));
}

bool Application::RunMainThreadTasks() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard guard(mainThreadTasksLock);
        // Swapping leaves the list empty, so a task posted by a running task waits for the next
        // call.
        due.swap(mainThreadTasks);
    }
    for (auto& task : due)
        if (task) task();
    return !due.empty();
}

Application& GetApplication() {
    static Application application;
    return application;
}

void PostMainThreadTask(std::function<void()> task) {
    GetApplication().PostMainThreadTask(std::move(task));
}

} // namespace vesk
