#pragma once
#include <cstdint>

namespace vesk {

// A fresh transform identity, uniform over 11610000 ... 11699999, from one process-wide
// mt19937 seeded once from the platform's random device.
std::uint32_t NextTransformUuid();

// Restarts that sequence from a fixed seed, for runs that must give the same identities every time
// (the scene fuzz target, once per input).
void SeedTransformUuids(std::uint32_t seed);

} // namespace vesk
