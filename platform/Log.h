#pragma once
// The engine log: every engine message, the captured console lines and the game's own log lines go
// to one stream (standard error), each with a level; lines below the threshold are dropped, and a test
// can install a sink that receives the lines instead.
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace vesk {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// "debug", "info", "warning" or "error", exactly; false (and `level` untouched) for anything else.
bool ParseLogLevel(std::string_view text, LogLevel& level);
const char* LogLevelName(LogLevel level);

// Lines below the threshold are dropped; the default is Info.
void SetLogThreshold(LogLevel level);
LogLevel GetLogThreshold();
bool LogShows(LogLevel level);

// One line as it is shown, without its line break.
struct LogLine {
    LogLevel level;
    std::string_view text;
};
using LogSinkFunction = std::function<void(const LogLine&)>;
// Shown lines go to `sink` instead of standard error until it is replaced; an empty function gives
// standard error back. Returns the sink it replaced.
LogSinkFunction SetLogSink(LogSinkFunction sink);

// Also told of every shown line (from any thread, under the log's lock), whichever sink shows it;
// an empty function stops it. For a run that waits for a line.
void SetLogWatch(std::function<void(std::string_view line)> watch);

// Shows `text` as it stands (a line break is added when it has none); for texts whose wording is
// fixed and carries no module prefix, and for lines handed over whole (console capture, the game's own).
void LogRaw(LogLevel level, std::string_view text);

// "[Module] error: text", "[Module] warning: text", and "[Module] text" for info and debug.
void LogText(LogLevel level, std::string_view module, std::string_view text);

// The same for a text built from parts.
template <typename First, typename Second, typename... Rest>
void LogRaw(LogLevel level, const First& first, const Second& second, const Rest&... rest) {
    if (!LogShows(level)) return;
    std::ostringstream text;
    text << first << second;
    ((text << rest), ...);
    LogRaw(level, text.str());
}

template <typename... Parts> void Log(LogLevel level, std::string_view module, const Parts&... parts) {
    if (!LogShows(level)) return;
    std::ostringstream text;
    (text << ... << parts);
    LogText(level, module, text.str());
}

} // namespace vesk
