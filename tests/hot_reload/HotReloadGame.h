#pragma once
// A real game folder for hot reload: the engine's core library, a C# project with one probe script
// built by the real build tool, and a scene whose entity runs the probe. The process runs in the
// folder's bin/ with a hidden GL window, the script runtime and the source watcher, as the engine does.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "ecs/Types.h"

namespace reload {

// The probe script's source: OnUpdate writes `version` into the field of that name. `storedStart`
// is the initialiser of the field the scene presets ("stored"), none when empty.
std::string ProbeSource(int version, const std::string& extraMembers = "",
                        const std::string& storedStart = "");

class Game {
public:
    // Makes the folder, builds the probe, starts the runtime and the watcher, loads the scene.
    static bool Start(std::string& problem);
    static void Stop();

    static std::filesystem::path Root();
    static std::filesystem::path Sources(); // the watched project folder
    static vesk::Entity Probe();            // the scene's scripted entity

    // Frames as the main loop runs them: the scene update, the input step, the posted tasks.
    static void RunFor(std::chrono::milliseconds duration);
    // Frames until `done` holds (true) or `timeout` passes (false).
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    static void LoadScene();
};

} // namespace reload
