/*
 * Puts log text from several threads onto standard error one at a time, completing each line
 * before locking so it goes out in one write.
 */
#include "platform/LogSink.h"

#include <iostream>
#include <string>

namespace vesk {

void LogSink::Write(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    std::lock_guard guard(lock);
    std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cerr.flush();
}

LogSink& GetLogSink() {
    static LogSink sink;
    return sink;
}

} // namespace vesk
