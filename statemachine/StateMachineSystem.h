#pragma once
#include "ecs/System.h"

namespace vesk {

// Per-entity state machines; its behaviour arrives with the state machine work.
class StateMachineSystem : public System {};

} // namespace vesk
