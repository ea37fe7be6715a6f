#pragma once
// Messages of internal calls, kept until the host is back from managed code. A quick internal call
// runs inside the runtime's managed state, where it must not write a stream (a stream's lock could
// hold up a garbage collection), so it records its message here; the host prints what was recorded
// right after each call into managed code returns, and every plain call prints it on entry and on
// return, so the lines come out in the order they were made.
#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Log.h"

namespace vesk {

// One message line, built in place and recorded when the builder goes out of scope; it is printed as
// a line of the log at `level`, its text as it stands. Builds without allocating; a text longer than
// a line can hold is cut and ends in "...".
class CallMessage {
public:
    explicit CallMessage(LogLevel level = LogLevel::Warning) : level(level) {}
    ~CallMessage();
    CallMessage(const CallMessage&) = delete;
    CallMessage& operator=(const CallMessage&) = delete;

    CallMessage& operator<<(std::string_view text);
    CallMessage& operator<<(const char* text) { return *this << std::string_view(text ? text : ""); }
    CallMessage& operator<<(char c) { return *this << std::string_view(&c, 1); }
    template <std::integral Number>
        requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
    CallMessage& operator<<(Number number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }
    CallMessage& operator<<(float number);
    CallMessage& operator<<(double number);

    static constexpr std::size_t LineCapacity = 480;

private:
    LogLevel level;
    std::array<char, LineCapacity> text{};
    std::size_t length = 0;
    bool cut = false;
};

// Hands the log, in order, every message recorded on this thread since the last flush, then how many did
// not fit. Only where a stream may be written: outside managed code, or in a plain internal call.
void PrintCallMessages();

// Set while this thread holds recorded messages (or dropped some), so the common flush after a call
// into managed code, with nothing recorded, is one test of a thread-local flag.
inline thread_local constinit bool callMessagesPending = false;

inline void FlushCallMessages() {
    if (callMessagesPending) PrintCallMessages();
}

// The room for recorded messages between two flushes (text and a few bytes for each line).
inline constexpr std::size_t CallMessageCapacity = 16384;

} // namespace vesk
