#include "app/StreamRedirector.h"

#include <exception>
#include <string>

#include "platform/Log.h"

namespace vesk {

namespace {
// The capture whose text this thread is handing to the sink right now: what the sink writes to
// the captured stream meanwhile goes straight to the previous buffer instead of coming back.
thread_local const StreamRedirector* flushingOnThisThread = nullptr;
} // namespace

StreamRedirector::StreamRedirector(std::ostream& stream, std::uint64_t threshold)
    : threshold(threshold), stream(stream), previousBuffer(stream.rdbuf()) {
    stream.rdbuf(this);
}

StreamRedirector::~StreamRedirector() {
    // The stream gets its buffer back first, so writers from now on no longer reach this one.
    try {
        stream.rdbuf(previousBuffer);
    } catch (...) {
        LogRaw(LogLevel::Error, "Error restoring original buffer in StreamRedirector destructor");
    }
    try {
        std::lock_guard guard(lock);
        for (auto& [thread, text] : pending)
            FlushPending(text); // a last unfinished line is not lost
        pending.clear();
    } catch (...) {
    }
}

std::string StreamRedirector::PendingText() {
    std::lock_guard guard(lock);
    auto found = pending.find(std::this_thread::get_id());
    return found == pending.end() ? std::string() : found->second;
}

StreamRedirector::int_type StreamRedirector::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    if (flushingOnThisThread == this)
        return previousBuffer ? previousBuffer->sputc(traits_type::to_char_type(c)) : c;
    try {
        std::lock_guard guard(lock);
        auto entry = pending.try_emplace(std::this_thread::get_id()).first;
        std::string& text = entry->second;
        const char character = traits_type::to_char_type(c);
        text.push_back(character);
        if (text.size() > threshold || character == '\n') {
            FlushPending(text);
            if (text.empty()) pending.erase(entry);
        }
        return c;
    } catch (const std::exception& error) {
        LogRaw(LogLevel::Error, "StreamRedirector exception in overflow(): ", error.what());
    } catch (...) {
        LogRaw(LogLevel::Error, "Unknown error in StreamRedirector::overflow()");
    }
    return traits_type::eof();
}

// Called with `lock` held.
void StreamRedirector::FlushPending(std::string& text) {
    if (text.empty()) return;
    try {
        flushingOnThisThread = this;
        LogRaw(LogLevel::Debug, text);
        flushingOnThisThread = nullptr;
        text.clear();
    } catch (const std::exception& error) {
        flushingOnThisThread = nullptr;
        LogRaw(LogLevel::Error, "StreamRedirector exception in flushBuffer(): ", error.what());
    } catch (...) {
        flushingOnThisThread = nullptr;
        LogRaw(LogLevel::Error, "Unknown error in StreamRedirector::flushBuffer()");
    }
}

} // namespace vesk
