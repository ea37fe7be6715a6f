/*
 * Reads, writes and replays input as line-based text: a version line, a seed, and frame lines
 * followed by the events that belong to them. ParseInputRecording splits a line into words, checks
 * their count against Shapes and lets ReadItem check the values; the first misfit ends the parse
 * with a reason in problem. InputRecordingWriter prints the same words with enough digits to read
 * back the same numbers. GamepadEvent and ApplyInputEvent translate between events and an
 * InputManager, in opposite directions.
 */
#include "input/InputRecording.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "input/InputManager.h"

namespace vesk {

namespace {
// The words of one line, split at spaces and tabs.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        // Carriage returns separate words too, so lines that end in CRLF read the same as those
        // ending in LF.
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = line.find_first_of(" \t\r", start);
        words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        at = end == std::string_view::npos ? line.size() : end;
    }
    return words;
}

// The whole word has to be a number in the type's range: "12" passes, "12x" and "+12" do not.
// Floating-point types also accept "inf" and "nan", which is why ReadItem tests isfinite.
template <typename Number> bool ParseNumber(std::string_view word, Number& value) {
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    return error == std::errc{} && stop == end;
}

struct LineShape {
    std::string_view word;
    std::size_t numbers;
    const char* meaning;
};

// Each word here needs its own branch in ReadItem. The last branch there takes whatever is left as
// a pad line and reads eight numbers, so a new row with fewer numbers and no branch would be read
// out of bounds.
constexpr LineShape Shapes[] = {
    {"seed", 1, "a 32-bit seed"},
    {"frame", 1, "a time step in seconds, a finite number at least 0"},
    {"key", 2, "a key code and an action (0, 1 or 2)"},
    {"button", 2, "a mouse-button code and an action (0, 1 or 2)"},
    {"cursor", 2, "two finite coordinates"},
    {"focus", 1, "0 or 1"},
    {"pad", 8, "a slot, six finite axes and a button bit set"},
};

// Reads the numbers of one item line into the recording; false when they do not fit its shape.
bool ReadItem(std::string_view word, const std::vector<std::string_view>& n, InputRecording& recording,
              bool& seenSeed) {
    auto events = [&]() -> std::vector<InputEvent>& {
        return recording.frames.empty() ? recording.beforeFirstFrame : recording.frames.back().events;
    };
    auto action = [](std::string_view text, int& value) {
        return ParseNumber(text, value) && value >= 0 && value <= 2;
    };
    InputEvent event;
    if (word == "seed") {
        seenSeed = true;
        return ParseNumber(n[0], recording.seed);
    }
    if (word == "frame") {
        RecordedFrame frame;
        if (!ParseNumber(n[0], frame.deltaTime) || !std::isfinite(frame.deltaTime) || frame.deltaTime < 0.0)
            return false;
        recording.frames.push_back(std::move(frame));
        return true;
    }
    if (word == "key" || word == "button") {
        event.kind = word == "key" ? InputEventKind::Key : InputEventKind::MouseButton;
        if (!ParseNumber(n[0], event.code) || !action(n[1], event.action)) return false;
    } else if (word == "cursor") {
        event.kind = InputEventKind::Cursor;
        if (!ParseNumber(n[0], event.x) || !ParseNumber(n[1], event.y) || !std::isfinite(event.x) ||
            !std::isfinite(event.y))
            return false;
    } else if (word == "focus") {
        event.kind = InputEventKind::Focus;
        if (!ParseNumber(n[0], event.code) || (event.code != 0 && event.code != 1)) return false;
    } else { // pad
        event.kind = InputEventKind::Gamepad;
        if (!ParseNumber(n[0], event.code) || event.code < -1) return false;
        for (std::size_t i = 0; i < event.axes.size(); ++i)
            if (!ParseNumber(n[1 + i], event.axes[i]) || !std::isfinite(event.axes[i])) return false;
        // The slot is n[0] and the axes are n[1] to n[6], which leaves n[7] for the buttons. A bit
        // at RecordedGamepadButtons or above is refused, as GamepadEvent cannot set one.
        if (!ParseNumber(n[7], event.buttons) || event.buttons >= (1u << RecordedGamepadButtons))
            return false;
    }
    events().push_back(event);
    return true;
}
} // namespace

std::optional<InputRecording> ParseInputRecording(std::string_view text, std::string& problem) {
    InputRecording recording;
    bool seenSeed = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::vector<std::string_view> words = Words(line);
        // Checked before blank lines and comments are skipped, so the version has to be on the
        // very first line.
        if (lineNumber == 1) {
            int version = 0;
            if (words.size() != 2 || words[0] != "vesk-input" || !ParseNumber(words[1], version)) {
                problem = "is not an input recording (its first line is not \"vesk-input " +
                          std::to_string(InputRecordingVersion) + "\")";
                return std::nullopt;
            }
            if (version != InputRecordingVersion) {
                problem = "is a recording of format version " + std::to_string(version) +
                          "; this engine reads version " + std::to_string(InputRecordingVersion) +
                          " (record the play again)";
                return std::nullopt;
            }
            continue;
        }
        // A '#' counts only at the start of the first word: in "key 65 1 # jump" it and the word
        // after it are taken as the third and fourth numbers, and the line is refused.
        if (words.empty() || words[0].front() == '#') continue; // a blank line or a comment
        const LineShape* shape = nullptr;
        for (const LineShape& candidate : Shapes)
            if (candidate.word == words[0]) shape = &candidate;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!shape) {
            problem = where + "unknown item \"" + std::string(words[0]) + "\"";
            return std::nullopt;
        }
        const std::vector<std::string_view> numbers(words.begin() + 1, words.end());
        // The count is compared first because ReadItem indexes the numbers without checking.
        if (numbers.size() != shape->numbers || !ReadItem(shape->word, numbers, recording, seenSeed)) {
            problem = where + "\"" + std::string(shape->word) + "\" takes " + shape->meaning;
            return std::nullopt;
        }
    }
    if (lineNumber == 0) {
        problem = "is empty";
        return std::nullopt;
    }
    if (!seenSeed) {
        problem = "has no \"seed\" line";
        return std::nullopt;
    }
    return recording;
}

std::optional<InputRecording> ReadInputRecording(const std::string& path, std::string& problem) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "cannot be read";
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return ParseInputRecording(text, problem);
}

InputEvent GamepadEvent(const InputManager& input) {
    InputEvent event;
    event.kind = InputEventKind::Gamepad;
    event.code = input.gamepadId;
    event.axes = input.gamepadAxes;
    // Only buttons a query has asked about are in the map, so others stay 0 in the set. Buttons 0
    // and 3 held give 1 + 8 = 9.
    for (const auto& [button, held] : input.gamepadCurrent)
        if (held && button >= 0 && button < RecordedGamepadButtons) event.buttons |= 1u << button;
    return event;
}

// Keys and buttons go through the same methods the GLFW callbacks use, so taps, repeats and
// presses come out of a replay by the same rules.
void ApplyInputEvent(InputManager& input, const InputEvent& event) {
    switch (event.kind) {
    case InputEventKind::Key:
        input.OnKey(event.code, event.action);
        break;
    case InputEventKind::MouseButton:
        input.OnMouseButton(event.code, event.action);
        break;
    case InputEventKind::Cursor:
        input.OnCursorPosition(event.x, event.y);
        break;
    case InputEventKind::Gamepad: {
        input.gamepadId = event.code;
        unsigned char buttons[RecordedGamepadButtons];
        // Shifting down before masking gives exactly 0 or 1, and ApplyGamepadButtons compares with
        // GLFW_PRESS, which is 1. For bit 3 alone, 8 >> 3 is 1.
        for (int i = 0; i < RecordedGamepadButtons; ++i)
            buttons[i] = (event.buttons >> i) & 1u;
        input.ApplyGamepadState(buttons, RecordedGamepadButtons, event.axes.data(),
                                static_cast<int>(event.axes.size()));
        break;
    }
    case InputEventKind::Focus:
        break;
    }
}

bool InputRecordingWriter::Open(const std::string& path, std::uint32_t seed, std::string& problem) {
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        problem = "cannot be written";
        return false;
    }
    file << "vesk-input " << InputRecordingVersion << "\nseed " << seed << '\n';
    // Forgetting the last pad makes the first AddGamepadIfChanged of a new file write its line.
    lastGamepad.reset();
    return true;
}

void InputRecordingWriter::BeginFrame(double deltaTime) {
    if (!file.is_open()) return;
    char text[40];
    // What came before this frame is on disk: the recording of a game that crashes replays up to the crash.
    file.flush();
    // Seventeen significant digits bring a double back exactly; with fewer, a replay could step by
    // a slightly different time.
    std::snprintf(text, sizeof text, "frame %.17g\n", deltaTime);
    file << text;
}

void InputRecordingWriter::Add(const InputEvent& event) {
    if (!file.is_open()) return;
    char text[200];
    switch (event.kind) {
    case InputEventKind::Key:
        std::snprintf(text, sizeof text, "key %d %d\n", event.code, event.action);
        break;
    case InputEventKind::MouseButton:
        std::snprintf(text, sizeof text, "button %d %d\n", event.code, event.action);
        break;
    case InputEventKind::Cursor:
        std::snprintf(text, sizeof text, "cursor %.17g %.17g\n", event.x, event.y);
        break;
    case InputEventKind::Focus:
        std::snprintf(text, sizeof text, "focus %d\n", event.code);
        break;
    case InputEventKind::Gamepad:
        // Nine digits do the same for the axes, which are floats. Even with the longest numbers
        // this line takes at most 124 bytes, within the 200.
        std::snprintf(text, sizeof text, "pad %d %.9g %.9g %.9g %.9g %.9g %.9g %u\n", event.code,
                      event.axes[0], event.axes[1], event.axes[2], event.axes[3], event.axes[4],
                      event.axes[5], event.buttons);
        // Stored here rather than in AddGamepadIfChanged, so a pad line added directly also counts
        // as the last one.
        lastGamepad = event;
        break;
    }
    file << text;
}

void InputRecordingWriter::AddGamepadIfChanged(const InputEvent& gamepad) {
    // A gamepad whose state stays the same for 60 frames gets one line, not 60.
    if (!lastGamepad || !(*lastGamepad == gamepad)) Add(gamepad);
}

void InputRecordingWriter::Close() {
    // With the file closed, BeginFrame and Add return at once, so calls made after this write
    // nothing.
    if (file.is_open()) file.close();
}

} // namespace vesk
