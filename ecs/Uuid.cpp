/*
 * Draws transform uuids from one function-local generator, seeded on first use, so drawing and
 * reseeding act on the same sequence.
 */
#include "ecs/Uuid.h"

#include <random>

namespace vesk {

namespace {
std::mt19937& TransformUuidGenerator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}
} // namespace

std::uint32_t NextTransformUuid() {
    std::uniform_int_distribution<std::uint32_t> range(11610000u, 11699999u);
    return range(TransformUuidGenerator());
}

void SeedTransformUuids(std::uint32_t seed) {
    TransformUuidGenerator().seed(seed);
}

} // namespace vesk
