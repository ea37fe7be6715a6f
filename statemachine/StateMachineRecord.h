#pragma once
// The state machine record: an entity's machine, its states by name and its guarded edges.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ecs/Types.h"

namespace vesk {

template <typename Owner> class State;
template <typename Owner> class StateMachine;

// One guarded edge of a state machine: an empty condition never fires.
template <typename Owner> struct Transition {
    std::string targetState;
    std::function<bool(Owner*)> condition;
};

struct StateMachineComponent {
    Entity owner = NoEntity;
    std::shared_ptr<StateMachine<unsigned>> stateMachine;
    std::unordered_map<std::string, std::shared_ptr<State<unsigned>>> states;
    std::vector<Transition<unsigned>> transitions;
    // Given by a scene file: the states the machine is made with as its scene starts (built-in
    // names or State classes of the game assembly) and the one it enters once every script's OnInit
    // has run (empty: the first listed).
    bool fromScene = false;
    std::vector<std::string> sceneStates;
    std::string initialState;
};

} // namespace vesk
