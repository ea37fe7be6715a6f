#pragma once
// A finite-state machine: named states and, per source state, guarded transitions in the order
// they were added. Generic over the owner type; the engine's machines are owned by entity ids.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/Components.h" // Transition
#include "platform/Log.h"
#include "statemachine/State.h"
#include "statemachine/StateFactory.h"
#include "statemachine/StateMachineRecord.h"

namespace vesk {

template <typename Owner> class StateMachine {
public:
    // `owner` must stay valid while the machine lives; states receive it unchanged.
    explicit StateMachine(Owner* owner) : owner(owner) {}

    // Files the state under its name, replacing one of that name; the current state is kept.
    void AddState(std::shared_ptr<State<Owner>> state) {
        if (!state) return;
        const std::string name = state->GetName();
        states[name] = std::move(state);
    }

    // Neither name has to be a state yet.
    void AddTransition(const std::string& from, const std::string& to, std::function<bool(Owner*)> condition) {
        transitions[from].push_back(Transition<Owner>{to, std::move(condition)});
    }

    // Leaves the current state (even for the state itself) and enters the named one; false, and
    // nothing changed, when the machine has no state of that name.
    bool ChangeState(const std::string& name) {
        auto found = states.find(name);
        if (found == states.end()) return false;
        if (currentState) currentState->Exit(owner);
        currentState = found->second.get();
        if (currentState) currentState->Enter(owner);
        return true;
    }

    // The first transition of the current state whose condition holds fires instead of the state's
    // update. A transition to a state the machine lacks leaves it without a current state.
    void Update(double seconds) {
        if (!currentState) return;
        const std::string from = currentState->GetName();
        for (std::size_t i = 0;; ++i) {
            auto outgoing = transitions.find(from);
            if (outgoing == transitions.end() || i >= outgoing->second.size()) break;
            // A copy: a condition may add transitions, which moves the list.
            const Transition<Owner> transition = outgoing->second[i];
            if (!transition.condition || !transition.condition(owner)) continue;
            currentState->Exit(owner);
            currentState = states[transition.targetState].get();
            if (currentState) currentState->Enter(owner);
            return;
        }
        currentState->Update(owner, seconds);
    }

    std::string GetCurrentStateName() const { return currentState ? currentState->GetName() : "None"; }

    // A state made by the factory. An empty machine gets an Idle state instead, whatever is asked.
    void AddStateByName(const std::string& name) {
        if (states.empty()) {
            LogRaw(LogLevel::Debug, "No states found. Initializing with IdleState.");
            if (const auto* idle = StateFactory<Owner>::Find("Idle")) AddState((*idle)());
            return;
        }
        const auto* creator = StateFactory<Owner>::Find(name);
        if (!creator) {
            LogRaw(LogLevel::Warning, "Warning: Attempted to add unknown state: ", name);
            return;
        }
        AddState((*creator)());
    }

    Owner* owner;
    State<Owner>* currentState = nullptr; // owned by `states`
    std::unordered_map<std::string, std::shared_ptr<State<Owner>>> states;
    std::unordered_map<std::string, std::vector<Transition<Owner>>> transitions;
};

} // namespace vesk
