#pragma once
#include <cstdint>

// A monotonic clock reading in nanoseconds; only differences between readings mean anything.
std::int64_t MonotonicNanoseconds();
