#pragma once
// What a test sees and hears of a running game: screenshots of its window through ImageMagick, and
// the sound captured by SDL's disk driver.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/XSession.h"

// A screenshot of the window: 8-bit RGB, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Reads the binary PPM that ImageMagick writes ("P6", width, height, 255, then the pixels).
std::optional<Picture> ReadPpm(const std::filesystem::path& path);

// Writes a picture as a binary PPM (for a test to show what it saw); false when it cannot.
bool WritePpm(const Picture& picture, const std::filesystem::path& path);

// The window `window` (an X window id) of the session, as it is drawn now.
std::optional<Picture> Screenshot(const XSession& x, const std::string& window);

// A rectangle of the window, in pixels from its top-left corner.
struct Area {
    int x0, y0, x1, y1;
};

// Mean absolute difference per channel (0 ... 255) of two pictures inside an area; 255 when their
// sizes differ.
double Difference(const Picture& a, const Picture& b, Area area);

// Whether the captured output (stereo 32-bit float frames, as SDL's disk driver writes what the
// engine mixes) has an audible sample after its first `from` bytes.
bool AudibleAfter(const std::filesystem::path& capture, std::uintmax_t from);

// The size of a file, 0 when it cannot be read.
std::uintmax_t SizeOf(const std::filesystem::path& file);
