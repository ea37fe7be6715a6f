/*
 * Converts the steady_clock reading, which system time changes don't affect, to nanoseconds.
 */
#include "platform/Clock.h"

#include <chrono>

namespace vesk {

std::int64_t MonotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace vesk
