#pragma once
// A recorded play: per frame, the time step the frame ran with and the input events the input
// manager saw at the end of that frame, so a replay reaches exactly the same state.
//
// The file is text, one item per line, numbers in C locale:
//   vesk-input 1                  format and version, the first line
//   seed S                        the run's random seed (32-bit, decimal)
//   frame DT                      a frame and its time step in seconds (as many digits as make it exact)
//   key CODE ACTION               GLFW key code; ACTION 0 release, 1 press, 2 repeat
//   button CODE ACTION            GLFW mouse-button code, the same actions
//   cursor X Y                    the cursor moved to (X, Y) window coordinates
//   focus 0|1                     the window lost or gained focus
//   pad ID A0 A1 A2 A3 A4 A5 B    the gamepad state after the poll: slot (-1 none), six axes,
//                                 buttons as a bit set (bit n = GLFW gamepad button n)
// Event lines belong to the frame line above them; events before the first frame line happened
// before the first frame. Blank lines and lines starting with # are skipped.
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

class InputManager;

inline constexpr int InputRecordingVersion = 1;
inline constexpr int RecordedGamepadButtons = 15;

enum class InputEventKind { Key, MouseButton, Cursor, Focus, Gamepad };

struct InputEvent {
    InputEventKind kind = InputEventKind::Key;
    int code = 0;   // key, mouse button, gamepad slot, or 1 / 0 for focus gained / lost
    int action = 0; // GLFW_RELEASE, GLFW_PRESS or GLFW_REPEAT for keys and buttons
    double x = 0.0, y = 0.0;
    std::array<float, 6> axes{};
    std::uint32_t buttons = 0;
    bool operator==(const InputEvent&) const = default;
};

struct RecordedFrame {
    double deltaTime = 0.0;
    std::vector<InputEvent> events;
};

struct InputRecording {
    std::uint32_t seed = 0;
    std::vector<InputEvent> beforeFirstFrame;
    std::vector<RecordedFrame> frames;
};

// The recording in `text`; on a fault nothing, and `problem` says which line and what is wrong
// (another format version is refused by name).
std::optional<InputRecording> ParseInputRecording(std::string_view text, std::string& problem);
std::optional<InputRecording> ReadInputRecording(const std::string& path, std::string& problem);

// The gamepad as the input manager holds it now, as a recorded event.
InputEvent GamepadEvent(const InputManager& input);
// Hands a key, mouse-button, cursor or gamepad event to the input manager as the window would;
// focus events are the caller's.
void ApplyInputEvent(InputManager& input, const InputEvent& event);

// Writes a recording as the run goes: the header at Open, then frames and events as they come.
class InputRecordingWriter {
public:
    // False (with `problem`) when the file cannot be written.
    bool Open(const std::string& path, std::uint32_t seed, std::string& problem);
    bool IsOpen() const { return file.is_open(); }
    void BeginFrame(double deltaTime);
    void Add(const InputEvent& event);
    // Adds a gamepad event only when the state differs from the last one written.
    void AddGamepadIfChanged(const InputEvent& gamepad);
    void Close();

private:
    std::ofstream file;
    std::optional<InputEvent> lastGamepad;
};

} // namespace vesk
