#pragma once
#include <cstdint>

namespace vesk {

// A monotonic clock reading in nanoseconds; only differences between readings mean anything.
std::int64_t MonotonicNanoseconds();

} // namespace vesk
