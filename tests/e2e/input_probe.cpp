// The engine's real start-up, main loop and shutdown, plus a reporter: every 50 ms it posts a
// main-thread task that writes the keys the input manager holds to the (captured) standard
// output stream, which the engine log shows on the standard error stream (at debug level). With the argument
// "quit" the first report also says whether a scene is running and asks the engine to quit, as a
// script's QuitGame does; after the loop the probe says whether the scene was exited.
#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "app/Application.h"
#include "app/engine/Engine.h"
#include "input/InputManager.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

int main(int argc, char** argv) {
    const bool quitAfterFirstReport = argc > 1 && std::string(argv[1]) == "quit";
    if (!StartEngine()) {
        ShutDownEngine();
        return 1;
    }
    std::atomic<bool> reporting{true};
    std::thread reporter([&] {
        while (reporting) {
            PostMainThreadTask([quitAfterFirstReport] {
                std::cout << "keys held:";
                for (const auto& [key, held] : RunningGame().input.keyCurrent)
                    if (held) std::cout << ' ' << key;
                std::cout << std::endl;
                if (!quitAfterFirstReport) return;
                std::cout << "scene running: " << (RunningGame().scenes.currentScene ? "yes" : "no") << std::endl;
                RunningGame().run.isRunning = false;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    RunMainLoop();
    std::cout << "after the loop the scene is " << (RunningGame().scenes.currentScene ? "still loaded" : "exited")
              << std::endl;
    reporting = false;
    reporter.join();
    ShutDownEngine();
    std::cout << "after shutdown" << std::endl; // the capture is gone: straight to standard output
    return 0;
}
