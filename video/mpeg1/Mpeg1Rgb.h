#pragma once
// The colour conversion's code paths, for the tests that check each against the equations.
#include <cstdint>
#include <vector>

#include "video/mpeg1/Mpeg1.h"

namespace vesk::mpeg1 {

// Plain integer code, 16 pixels with SSE2, with SSSE3 byte shuffles, 32 pixels with AVX2.
enum class RgbPath { Scalar, Sse2, Ssse3, Avx2 };

// The paths this build and processor can run, slowest first.
std::vector<RgbPath> AvailableRgbPaths();
void ConvertFrameToRGB(const Mpeg1Frame& frame, std::uint8_t* destination, int stride, RgbPath path);

} // namespace vesk::mpeg1
