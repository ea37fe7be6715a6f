#pragma once
#include <cstdint>

#include "ecs/EntitySet.h"
#include "ecs/Types.h"

namespace vesk {

// Base of every system: the entities whose signature matches the system's, in ascending id order.
class System {
public:
    virtual ~System() = default;
    EntitySet entities;
    // Counts the changes of `entities` made by the system manager, so a system can keep a copy of it
    // and refresh the copy only when it changed.
    std::uint64_t entityChanges = 0;
};

} // namespace vesk
