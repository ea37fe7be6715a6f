#include "platform/Memory.h"

#include <cstddef>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk {

void ReturnFreeMemoryToSystem() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void SettleFreedMemory() {
#if defined(__GLIBC__)
    // Setting an option merges the blocks glibc holds aside for quick reuse into its free lists; the
    // value set is glibc's default, so nothing else changes.
    mallopt(M_MXFAST, 64 * static_cast<int>(sizeof(std::size_t)) / 4);
#endif
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace vesk
