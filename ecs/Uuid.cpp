/*
 * Draws transform uuids independently of each other, so one of the 90000 possible values can
 * repeat.
 */
#include "ecs/Uuid.h"

#include <random>

namespace vesk {

std::uint32_t NextTransformUuid() {
    static std::mt19937 generator{std::random_device{}()};
    static std::uniform_int_distribution<std::uint32_t> range(11610000u, 11699999u);
    return range(generator);
}

} // namespace vesk
