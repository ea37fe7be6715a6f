#pragma once
#include <set>

#include "ecs/Types.h"

namespace vesk {

// Base of every system: the entities whose signature matches the system's, in ascending id order.
class System {
public:
    virtual ~System() = default;
    std::set<Entity> entities;
};

} // namespace vesk
