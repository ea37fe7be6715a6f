#pragma once
// A finite-state machine: named states and, per source state, guarded transitions in the order
// they were added. Generic over the owner type; the engine's machines are owned by entity ids.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // More changes than this in one update (states that switch on as they are entered) stop with a
    // warning; the machine stays in the last state until its next update.
    static constexpr int MaxChangesPerUpdate = 16;

    // `owner` must stay valid while the machine lives; states receive it unchanged.
    explicit StateMachine(Owner* owner) : owner(owner), serial(NextSerial()) {}
    // Whoever watches the machine's changes learns that it has no state any more.
    ~StateMachine() {
        currentState = nullptr;
        if (changed) changed();
    }
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    // Files the state under its name, replacing one of that name; the current state is kept.
    void AddState(std::shared_ptr<State<Owner>> state) {
        if (!state) return;
        const std::string name = state->GetName();
        states[name] = std::move(state);
        Edited();
    }

    // Neither name has to be a state yet. Added while the machine updates (by a condition or a
    // state), it counts from the machine's next update.
    void AddTransition(const std::string& from, const std::string& to, std::function<bool(Owner*)> condition) {
        Transition<Owner> transition{to, std::move(condition)};
        if (busy > 0) {
            addedWhileBusy.emplace_back(from, std::move(transition));
            return;
        }
        transitions[from].push_back(std::move(transition));
        Edited();
    }

    // Leaves the current state (even for the state itself) and enters the named one; false, and
    // nothing changed, when the machine has no state of that name. Asked for inside a method of a
    // state that defers changes, the change is made when that method has returned.
    bool ChangeState(const std::string& name) {
        auto found = states.find(name);
        if (found == states.end()) return false;
        if (deferring) {
            requestedChange = name;
            return true;
        }
        Operation operation(*this);
        SwitchTo(found->second.get());
        return true;
    }

    // Enters the named state without leaving the current one (what a scene start does); false when
    // the machine has no state of that name.
    bool Start(const std::string& name) {
        auto found = states.find(name);
        if (found == states.end()) return false;
        Operation operation(*this);
        currentState = nullptr;
        SwitchTo(found->second.get());
        return true;
    }

    // The first transition of the current state whose condition holds fires instead of the state's
    // update. A transition to a state the machine lacks leaves it without a current state.
    // `timeCounted`: the update's seconds were counted into the time in state already (CountTime).
    void Update(double seconds, bool timeCounted = false) {
        if (!currentState) return;
        Operation operation(*this);
        if (!timeCounted) timeInState += seconds;
        // Transitions added meanwhile wait for the operation's end, so the list stays where it is.
        if (auto outgoing = transitions.find(currentState->GetName()); outgoing != transitions.end()) {
            for (const Transition<Owner>& transition : outgoing->second) {
                if (!transition.condition || !transition.condition(owner)) continue;
                SwitchTo(states[transition.targetState].get());
                return;
            }
        }
        State<Owner>* const updating = currentState;
        if (!updating) return; // a condition changed the state to none
        std::optional<std::string> asked;
        if (Run(*updating, [&] { updating->Update(owner, seconds); }, asked) && asked) FollowChange(*asked);
    }

    // For an update run elsewhere (a batch of script states): its seconds count into the time in state.
    void CountTime(double seconds) { timeInState += seconds; }
    // Fires the current state's transition at `index` (in the order added) whatever its condition.
    void Fire(std::size_t index) {
        if (!currentState) return;
        Operation operation(*this);
        auto outgoing = transitions.find(currentState->GetName());
        if (outgoing == transitions.end() || index >= outgoing->second.size()) return;
        SwitchTo(states[outgoing->second[index].targetState].get());
    }

    std::string GetCurrentStateName() const { return currentState ? currentState->GetName() : "None"; }
    // The state the last change left, "None" before the first.
    const std::string& GetPreviousStateName() const { return previousState; }
    // Seconds of updates since the current state was entered.
    double TimeInState() const { return timeInState; }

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
    // Unique over the process: tells a machine from one made later at the same address.
    const std::uint64_t serial;
    // Counts the states and transitions filed so far.
    std::uint64_t edits = 0;
    // Called after every change of the current state and every state or transition filed.
    std::function<void()> changed;
    State<Owner>* currentState = nullptr; // owned by `states`
    std::unordered_map<std::string, std::shared_ptr<State<Owner>>> states;
    std::unordered_map<std::string, std::vector<Transition<Owner>>> transitions;

private:
    // One outside call (an update or a change): counts the changes it makes; transitions added
    // during it are filed at its end.
    class Operation {
    public:
        explicit Operation(StateMachine& machine) : machine(machine) {
            if (machine.busy++ == 0) machine.changesInOperation = 0;
        }
        ~Operation() {
            if (--machine.busy > 0 || machine.addedWhileBusy.empty()) return;
            auto added = std::move(machine.addedWhileBusy);
            machine.addedWhileBusy.clear();
            for (auto& [from, transition] : added) machine.transitions[from].push_back(std::move(transition));
            machine.Edited();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        StateMachine& machine;
    };

    // Runs one method of `state`. For a state that defers changes, a change of this machine asked
    // for inside comes back in `asked`. False when the method failed (the change is dropped).
    template <typename Method> bool Run(State<Owner>& state, Method method, std::optional<std::string>& asked) {
        if (!state.DefersChanges()) {
            method();
            return !state.LastCallFailed();
        }
        const bool outerDeferring = std::exchange(deferring, true);
        std::optional<std::string> outerRequest = std::exchange(requestedChange, std::nullopt);
        method();
        deferring = outerDeferring;
        asked = std::exchange(requestedChange, std::move(outerRequest));
        if (!state.LastCallFailed()) return true;
        asked.reset();
        return false;
    }

    // A change a state asked for; dropped when the state is gone meanwhile.
    void FollowChange(const std::string& name) {
        if (auto found = states.find(name); found != states.end()) SwitchTo(found->second.get());
    }

    // Leaves the current state and enters `next` (null: none). A change asked for in the leaving
    // state's Exit goes there instead of `next`; one asked for in Enter follows at once.
    void SwitchTo(State<Owner>* next) {
        if (changesInOperation == MaxChangesPerUpdate) {
            Log(LogLevel::Warning, "StateMachine", "the machine of entity ", *owner, " changed state ",
                MaxChangesPerUpdate, " times in one update and stops in \"", GetCurrentStateName(),
                "\" until its next update (do its states change again as they are entered?)");
            ++changesInOperation;
            return;
        }
        if (changesInOperation > MaxChangesPerUpdate) return;
        ++changesInOperation;
        if (State<Owner>* leaving = currentState) {
            std::optional<std::string> redirect;
            if (!Run(*leaving, [&] { leaving->Exit(owner); }, redirect)) return; // stays where it is
            if (redirect)
                if (auto found = states.find(*redirect); found != states.end()) next = found->second.get();
            previousState = leaving->GetName();
        }
        currentState = next;
        timeInState = 0;
        if (changed) changed();
        if (!next) return;
        std::optional<std::string> follow;
        if (Run(*next, [&] { next->Enter(owner); }, follow) && follow) FollowChange(*follow);
    }

    static std::uint64_t NextSerial() {
        static std::uint64_t made = 0;
        return ++made;
    }
    void Edited() {
        ++edits;
        if (changed) changed();
    }

    std::string previousState = "None";
    double timeInState = 0;
    int busy = 0;
    int changesInOperation = 0;
    bool deferring = false;
    std::optional<std::string> requestedChange;
    std::vector<std::pair<std::string, Transition<Owner>>> addedWhileBusy;
};

} // namespace vesk
