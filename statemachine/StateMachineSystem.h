#pragma once
// The entities' state machines: started when a scene starts, updated once per frame, and the
// operations scripts reach them with.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ecs/System.h"
#include "ecs/Types.h"
#include "statemachine/StateMachine.h"

namespace vesk {

class Coordinator;
class InputManager;

using EntityStateMachine = StateMachine<unsigned>;
using EntityState = State<unsigned>;
using EntityStateFactory = StateFactory<unsigned>;

// A machine for `entity` whose owner pointer points to a copy of the id that lives as long as the
// machine does (component records move in their packed array, so their own fields cannot be the target).
std::shared_ptr<EntityStateMachine> MakeEntityStateMachine(Entity entity);

// States written in scripts, found by class name (the script runtime provides them).
class ScriptStateSource {
public:
    virtual ~ScriptStateSource() = default;
    // A new state of the named class for the entity's machine, or null when there is no such class.
    virtual std::shared_ptr<EntityState> MakeState(Entity entity, const std::string& className) = 0;
    // Every class MakeState knows, for the hint at a misspelt name.
    virtual std::vector<std::string> StateClassNames() = 0;
};

// The condition of a transition that always fires (what AddTransition without one gives).
struct AlwaysTrue {
    bool operator()(unsigned*) const { return true; }
};

// Runs the updates of machines elsewhere, many in one go (the script runtime steps machines of C#
// states in one managed pass).
class MachineBatch {
public:
    virtual ~MachineBatch() = default;
    // Whether the machine's update, as the machine is now, can run in the batch.
    virtual bool Takes(Entity entity, EntityStateMachine& machine) = 0;
    // Runs the listed machines' updates in order, each as EntityStateMachine::Update would; their
    // seconds are counted into their time in state already.
    virtual void Run(std::span<const Entity> entities, double seconds) = 0;
};

class StateMachineSystem : public System {
public:
    StateMachineSystem(Coordinator& coordinator, InputManager& input);

    // Scene start: machines a scene file gives are made with their states (entered later, by
    // EnterInitialStates); every other machine with an "Idle" state enters it (no Exit of an
    // earlier state).
    void Init();
    // Once every script's OnInit has run: each machine a scene file gave enters its initial state,
    // unless a script has put it in a state already.
    void EnterInitialStates();
    // Every active entity's machine, in ascending id order. Stops when `stop` becomes true (a state
    // changed the scene); true when it stopped so.
    bool Update(double seconds, const bool& stop = NotStopped);

    // Gives the entity a StateMachineComponent with a machine of its own when it has none, or a
    // machine when its component has none. False when the entity does not exist.
    bool GiveMachine(Entity entity);
    // The entity's machine, or null when it has no component or the component no machine.
    EntityStateMachine* MachineOf(Entity entity);

    // What scripts do with an entity's machine; each does nothing for an entity without one.
    void AddState(Entity entity, const std::string& name);
    void AddTransition(Entity entity, const std::string& from, const std::string& to); // always fires
    void TriggerTransition(Entity entity, const std::string& name);
    std::string GetCurrentState(Entity entity);  // "None" without a machine or a current state
    std::string GetPreviousState(Entity entity); // "None" without a machine or before its first change
    double GetTimeInState(Entity entity);        // 0 without a machine

    // Pressed in this frame, an auto-repeat of a held key included (what the built-in states read).
    bool KeyPressedOrRepeated(int key);

    // Where the names of a scene file's states that are not built in are looked up; null: nowhere.
    ScriptStateSource* scriptStates = nullptr;
    // Where the machines whose update it takes are updated, in runs of neighbours; null: here.
    MachineBatch* batch = nullptr;
    // Forgets what the batch took: asked again for every machine.
    void ForgetBatched() { batched.fill({}); }

private:
    static constexpr bool NotStopped = false;
    void MakeSceneMachine(Entity entity, StateMachineComponent& component);
    bool Batched(Entity entity, EntityStateMachine& machine);

    // What the batch said of an entity's machine, and for which machine as it was then.
    struct BatchAnswer {
        std::uint64_t serial = 0;
        std::uint64_t edits = 0;
        const EntityState* current = nullptr;
        bool takes = false;
    };
    std::array<BatchAnswer, MaxEntities> batched{};
    std::vector<Entity> run;

    Coordinator& coordinator;
    InputManager& input;
};

// Files "Idle" and "Move" in the state factory, their states acting through `system` while it lives.
void RegisterBuiltInStates(const std::shared_ptr<StateMachineSystem>& system);

} // namespace vesk
