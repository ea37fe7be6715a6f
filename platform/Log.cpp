/*
 * Filters log lines by level and shows the rest one at a time. LogText puts the module and
 * severity in front and passes the line to LogRaw, which tells the watch function and then writes
 * to the installed sink or, without one, to standard error. The threshold is an atomic read
 * without the lock; the sink and the watch are guarded by the mutex.
 */
#include "platform/Log.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>

namespace vesk {

namespace {
struct LogState {
    std::mutex lock; // one writer at a time, so lines of the watcher's threads never mix with the main thread's
    LogSinkFunction sink;
    std::function<void(std::string_view)> watch;
};

// Never destroyed: a console capture that goes at process exit still hands the log its last line.
LogState& State() {
    static LogState& state = *new LogState;
    return state;
}

std::atomic<int> threshold{static_cast<int>(LogLevel::Info)};

// Indexed by the numeric value of LogLevel, so the order must match the enum.
constexpr std::string_view LevelNames[] = {"debug", "info", "warning", "error"};
} // namespace

bool ParseLogLevel(std::string_view text, LogLevel& level) {
    for (int i = 0; i < 4; ++i)
        if (text == LevelNames[i]) {
            level = static_cast<LogLevel>(i);
            return true;
        }
    return false;
}

// The views cover string literals, so data() is null-terminated.
const char* LogLevelName(LogLevel level) { return LevelNames[static_cast<int>(level)].data(); }

void SetLogThreshold(LogLevel level) { threshold.store(static_cast<int>(level), std::memory_order_relaxed); }
LogLevel GetLogThreshold() { return static_cast<LogLevel>(threshold.load(std::memory_order_relaxed)); }
bool LogShows(LogLevel level) { return static_cast<int>(level) >= threshold.load(std::memory_order_relaxed); }

LogSinkFunction SetLogSink(LogSinkFunction sink) {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    return std::exchange(state.sink, std::move(sink));
}

void SetLogWatch(std::function<void(std::string_view line)> watch) {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.watch = std::move(watch);
}

void LogRaw(LogLevel level, std::string_view text) {
    if (!LogShows(level)) return;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    LogState& state = State();
    // The lock is held while the watch and the sink run, and it is not recursive: neither may log
    // a shown line or replace a sink or watch.
    std::lock_guard guard(state.lock);
    if (state.watch) state.watch(text);
    if (state.sink) {
        state.sink(LogLine{level, text});
        return;
    }
    // Text and line break go out in a single write.
    std::string line(text);
    line += '\n';
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

void LogText(LogLevel level, std::string_view module, std::string_view text) {
    if (!LogShows(level)) return;
    std::string line;
    // 12 is the longest decoration: three characters for the brackets and space, nine for
    // "warning: ".
    line.reserve(module.size() + text.size() + 12);
    line += '[';
    line += module;
    line += "] ";
    if (level == LogLevel::Error) line += "error: ";
    if (level == LogLevel::Warning) line += "warning: ";
    line += text;
    LogRaw(level, line);
}

} // namespace vesk
