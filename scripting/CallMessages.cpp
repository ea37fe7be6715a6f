/*
 * Builds log lines in fixed buffers and parks them in a per-thread byte store until they may be
 * printed. A CallMessage gathers its parts, its destructor packs the line into the store, and
 * PrintCallMessages walks the store from the front, hands each line to the log and empties it. A
 * line that finds no room is counted instead of stored.
 */
#include "scripting/CallMessages.h"

#include <cmath>
#include <cstring>

#include "platform/Log.h"

namespace vesk {

namespace {

// Each record: the level (1 byte), the length (2 bytes), the text. Fixed storage per thread, so
// recording never allocates and never waits for another thread.
struct RecordedMessages {
    std::array<char, CallMessageCapacity> bytes;
    std::size_t used;
    std::uint32_t dropped;
};
constexpr std::size_t RecordHeader = 3;

thread_local RecordedMessages recorded{};

void Record(LogLevel level, std::string_view text) {
    // Set before the room check, so that a message that gets dropped still makes the next flush
    // run and report the count.
    callMessagesPending = true;
    // A line of 5 characters takes 3 + 5 = 8 bytes. A line goes in whole or not at all, so a short
    // one may still fit after a longer one was dropped.
    if (recorded.used + RecordHeader + text.size() > recorded.bytes.size()) {
        ++recorded.dropped;
        return;
    }
    char* at = recorded.bytes.data() + recorded.used;
    const auto length = static_cast<std::uint16_t>(text.size());
    at[0] = static_cast<char>(level);
    // The length starts one byte into the record, at no particular alignment, so it is copied
    // bytewise here and in PrintCallMessages.
    std::memcpy(at + 1, &length, sizeof length);
    std::memcpy(at + RecordHeader, text.data(), text.size());
    recorded.used += RecordHeader + text.size();
}

template <typename Number> void AppendNumber(CallMessage& message, Number number) {
    if (std::isnan(number)) {
        message << "NaN";
        return;
    }
    if (std::isinf(number)) {
        message << (number < 0 ? "-infinity" : "infinity");
        return;
    }
    // The shortest exact text of a double needs 24 characters at most, so to_chars cannot run out
    // of room.
    char digits[40];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    message << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

} // namespace

CallMessage::~CallMessage() {
    std::string_view line(text.data(), length);
    Record(level, line);
}

CallMessage& CallMessage::operator<<(std::string_view part) {
    // Once the line is cut, later parts are ignored so that the dots stay at its end.
    if (cut) return *this;
    constexpr std::string_view ellipsis = "...";
    if (length + part.size() <= text.size()) {
        std::memcpy(text.data() + length, part.data(), part.size());
        length += part.size();
        return *this;
    }
    const std::size_t room = text.size() - ellipsis.size();
    if (length < room) {
        std::memcpy(text.data() + length, part.data(), room - length);
        length = room;
    }
    std::memcpy(text.data() + length, ellipsis.data(), ellipsis.size());
    length += ellipsis.size();
    cut = true;
    return *this;
}

CallMessage& CallMessage::operator<<(float number) {
    AppendNumber(*this, number);
    return *this;
}

CallMessage& CallMessage::operator<<(double number) {
    AppendNumber(*this, number);
    return *this;
}

void PrintCallMessages() {
    callMessagesPending = false;
    for (std::size_t at = 0; at < recorded.used;) {
        const auto level = static_cast<LogLevel>(recorded.bytes[at]);
        std::uint16_t length = 0;
        std::memcpy(&length, recorded.bytes.data() + at + 1, sizeof length);
        LogRaw(level, std::string_view(recorded.bytes.data() + at + RecordHeader, length));
        at += RecordHeader + length;
    }
    if (recorded.dropped > 0)
        Log(LogLevel::Warning, "Scripting", recorded.dropped, " more message",
            (recorded.dropped == 1 ? " was" : "s were"),
            " dropped: internal calls said more than fits before the script's call returned");
    recorded.used = 0;
    recorded.dropped = 0;
}

} // namespace vesk
