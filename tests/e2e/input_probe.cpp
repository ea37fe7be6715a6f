// The engine's real start-up, main loop and shutdown, plus a reporter: every 50 ms it posts a
// main-thread task that writes the keys the input manager holds to the (captured) standard
// output stream, which the engine log shows on the standard error stream.
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/Application.h"
#include "app/engine/Engine.h"
#include "input/InputManager.h"

int main() {
    if (!StartEngine()) {
        ShutDownEngine();
        return 1;
    }
    std::atomic<bool> reporting{true};
    std::thread reporter([&] {
        while (reporting) {
            PostMainThreadTask([] {
                std::cout << "keys held:";
                for (const auto& [key, held] : GetInputManager().keyCurrent)
                    if (held) std::cout << ' ' << key;
                std::cout << std::endl;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    RunMainLoop();
    reporting = false;
    reporter.join();
    ShutDownEngine();
    return 0;
}
