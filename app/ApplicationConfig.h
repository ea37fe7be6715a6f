#pragma once
// The game's "../application.config": window size, fullscreen, first scene, texture quality.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct ApplicationConfig {
    std::string Title;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::string Scene;
    bool Fullscreen = false;
    std::string GraphicsQuality; // file key "Graphics Quality"
    // File key "Physics Solver": unset when the key is missing; a value that is not a string is kept
    // as its JSON text.
    std::optional<std::string> PhysicsSolver = std::nullopt;
    // File key "Log Level", kept the same way.
    std::optional<std::string> LogLevel = std::nullopt;
    // File key "Window Caption": unset (a value that is not a string included) keeps the fixed caption.
    std::optional<std::string> WindowCaption = std::nullopt;
    // File key "Script Debugger": the address the script debugger listens on ("127.0.0.1:55555"),
    // kept like "Log Level"; unset runs without it.
    std::optional<std::string> ScriptDebugger = std::nullopt;
    bool WaitForDebugger = false; // file key "Wait For Debugger", true only for the literal true
    bool Profiler = false;        // file key "Profiler": F3 shows the frame profiler, F4 records a trace
    // File key "Profile": a trace of the whole run is written to this path; unset records none.
    std::optional<std::string> Profile = std::nullopt;
    // File key "Hot Reload": only the literal false turns it off (a shipped game has no build tools).
    // A value that is neither true nor false keeps it on and is kept here as its JSON text.
    bool HotReload = true;
    std::optional<std::string> HotReloadIgnored = std::nullopt;
    // File key "Max Entities": how many entities may exist at once, unset for the default 2000. Kept
    // as its JSON text (1000000 reads as "1000000").
    std::optional<std::string> MaxEntities = std::nullopt;
};

inline constexpr const char* ApplicationConfigPath = "../application.config";

enum class ConfigReadResult { Read, Unreadable, Invalid };

// Reads `path` into `config`. An unreadable file or invalid JSON changes nothing. Otherwise a
// missing "Width" / "Height" stores 0, "Fullscreen" is true only for the literal true, and a key
// that is missing or of the wrong kind keeps the field's value. `problem` (when given) receives,
// for invalid JSON, what is wrong and where; for a file that is read, what keeps "Width" or "Height"
// from being a window size (left unchanged when both are whole positive numbers).
ConfigReadResult ReadApplicationConfig(const std::string& path, ApplicationConfig& config,
                                       std::string* problem = nullptr);
// The same rules for configuration text already in memory (Read never fails to read it).
ConfigReadResult ParseApplicationConfig(std::string_view contents, ApplicationConfig& config,
                                        std::string* problem = nullptr);
// The same for "../application.config", relative to the working directory.
void LoadApplicationConfig(ApplicationConfig& config);

// Sets the log threshold from the game's "Log Level" setting: "debug", "info", "warning" or "error";
// unset gives "info", and any other value is a warning that names the key and the levels, and "info".
void ApplyLogLevelSetting(const std::optional<std::string>& setting);

// Tells the game maker, once at start-up, that a "Hot Reload" value was neither true nor false.
void ReportIgnoredHotReloadSetting(const ApplicationConfig& config);

// The process-wide record that start-up fills.
ApplicationConfig& GetApplicationConfig();

} // namespace vesk
