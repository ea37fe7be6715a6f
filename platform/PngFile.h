#pragma once
// Writes 8-bit RGB pictures as PNG files (stored, uncompressed deflate: no library needed, and
// every reader opens it).
#include <cstdint>
#include <span>
#include <string>

namespace vesk {

// `rgb` holds `height` rows of `width` pixels, top row first. False (with `problem`) when the
// sizes do not fit or the file cannot be written.
bool WritePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
              std::string& problem);

} // namespace vesk
