#pragma once
// Test helpers for the engine log: a threshold set for one scope, and a sink that keeps the lines.
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"

// Sets the log threshold while it lives (the debug lines a test reads are hidden by default).
class ScopedLogThreshold {
public:
    explicit ScopedLogThreshold(vesk::LogLevel level) : previous(vesk::GetLogThreshold()) {
        vesk::SetLogThreshold(level);
    }
    ~ScopedLogThreshold() { vesk::SetLogThreshold(previous); }
    ScopedLogThreshold(const ScopedLogThreshold&) = delete;
    ScopedLogThreshold& operator=(const ScopedLogThreshold&) = delete;

private:
    vesk::LogLevel previous;
};

// Installs a sink that keeps every shown line, and puts the threshold and sink back afterwards.
class LogCapture {
public:
    // Lines from `threshold` up are kept while it lives (the threshold in force when not given).
    explicit LogCapture(std::optional<vesk::LogLevel> threshold = std::nullopt)
        : previousThreshold(vesk::GetLogThreshold()),
          previousSink(vesk::SetLogSink([this](const vesk::LogLine& line) {
              lines.push_back({line.level, std::string(line.text)});
          })) {
        if (threshold) vesk::SetLogThreshold(*threshold);
    }
    ~LogCapture() {
        vesk::SetLogSink(previousSink);
        vesk::SetLogThreshold(previousThreshold);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Kept {
        vesk::LogLevel level;
        std::string text;
    };
    std::vector<Kept> lines;

    // Every kept line, each ended by a line break, as standard error would show them.
    std::string Text() const {
        std::string text;
        for (const Kept& line : lines)
            text += line.text + '\n';
        return text;
    }

private:
    vesk::LogLevel previousThreshold;
    vesk::LogSinkFunction previousSink;
};
