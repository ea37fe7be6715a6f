#pragma once
// Declarations the component records need from the state machine subsystem.
#include <functional>
#include <string>

namespace vesk {

template <typename Owner> class State;
template <typename Owner> class StateMachine;

// One guarded edge of a state machine: an empty condition never fires.
template <typename Owner> struct Transition {
    std::string targetState;
    std::function<bool(Owner*)> condition;
};

} // namespace vesk
