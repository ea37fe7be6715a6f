#pragma once
// The engine log: receives every captured console line, script log calls and engine reports,
// and shows each on the standard error stream so a game maker in a terminal sees them.
#include <mutex>
#include <string_view>

namespace vesk {

class LogSink {
public:
    // Writes `text` to the standard error stream, ending it with a line break when it has none.
    void Write(std::string_view text);

private:
    std::mutex lock;
};

LogSink& GetLogSink();

} // namespace vesk
