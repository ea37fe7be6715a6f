/*
 * Builds the state machines attached to entities, starts them, steps them and offers operations on
 * them by entity id. A machine given by a scene file needs two calls: Init makes it and files its
 * states, EnterInitialStates later starts it, so that scripts can act in between; the others start
 * in Init. Update collects neighbouring machines the batch takes and hands them over before it
 * updates a machine itself. The operations for scripts reach the machine through MachineOf and do
 * nothing, or return a neutral value, when it gives null.
 */
#include "statemachine/StateMachineSystem.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "platform/Log.h"
#include "platform/NearestName.h"
#include "statemachine/StateMachineRecord.h"

namespace vesk {

// The returned pointer points at the machine but shares ownership of the whole OwnedMachine, so
// the id lives as long as a copy of the pointer does.
std::shared_ptr<EntityStateMachine> MakeEntityStateMachine(Entity entity) {
    struct OwnedMachine {
        explicit OwnedMachine(Entity entity) : id(entity), machine(&id) {}
        // Stands before the machine so that it is set before the machine's constructor gets its
        // address and is destroyed after it.
        unsigned id;
        EntityStateMachine machine;
    };
    auto owned = std::make_shared<OwnedMachine>(entity);
    return std::shared_ptr<EntityStateMachine>(owned, &owned->machine);
}

StateMachineSystem::StateMachineSystem(Coordinator& coordinator, InputManager& input)
    : coordinator(coordinator), input(input) {}

namespace {

// How messages name an entity: its id, and its name when it has one.
std::string Described(Coordinator& coordinator, Entity entity) {
    std::string text = "entity " + std::to_string(entity);
    if (const Name* name = coordinator.Find<Name>(entity); name && !name->name.empty()) text += " (\"" + name->name + "\")";
    return text;
}

// Sorting makes the suggestion independent of the order the candidates were collected in. With no
// near name the result is empty, so callers append it unconditionally.
std::string Hint(const std::string& name, const std::vector<std::string>& candidates) {
    std::vector<std::string_view> known(candidates.begin(), candidates.end());
    std::sort(known.begin(), known.end());
    const auto nearest = NearestNames(name, known);
    return nearest.empty() ? std::string() : "; did you mean \"" + nearest.front() + "\"?";
}

} // namespace

void StateMachineSystem::MakeSceneMachine(Entity entity, StateMachineComponent& component) {
    component.owner = entity;
    component.stateMachine = MakeEntityStateMachine(entity);
    EntityStateMachine& machine = *component.stateMachine;
    // A copy, because the loop overwrites initialState while it still compares names with this
    // one.
    const std::string initial = component.initialState.empty() && !component.sceneStates.empty()
                                    ? component.sceneStates.front()
                                    : component.initialState;
    for (const std::string& name : component.sceneStates) {
        std::shared_ptr<EntityState> state;
        // The factory is asked first, so a built-in state wins over a script class of the same
        // name.
        if (const auto* creator = EntityStateFactory::Find(name)) state = (*creator)();
        else if (scriptStates) state = scriptStates->MakeState(entity, name);
        if (state) {
            // "Initial" may name the listed class; the machine knows the state by its own name.
            if (name == initial) component.initialState = state->GetName();
            // The move empties `state`, so its name has to be read before this.
            machine.AddState(std::move(state));
            continue;
        }
        std::vector<std::string> known = scriptStates ? scriptStates->StateClassNames() : std::vector<std::string>{};
        // Only names the factory holds are offered, so the hint does not suggest a state that
        // would fail again.
        for (const char* builtIn : {"Idle", "Move"})
            if (EntityStateFactory::Find(builtIn)) known.emplace_back(builtIn);
        Log(LogLevel::Warning, "StateMachine", Described(coordinator, entity), " lists the state \"", name,
            "\", which is neither a built-in state nor a State class of the game assembly; its machine goes without it",
            Hint(name, known));
    }
}

void StateMachineSystem::Init() {
    // Entering a state may give or take machines: the walk sees the machines as they were at its start.
    entities.ForEachAsAtStart([this](Entity entity) {
        StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity);
        if (!component) return;
        if (component->fromScene) {
            // Entered once the scripts have started.
            if (!component->stateMachine) MakeSceneMachine(entity, *component);
            return;
        }
        // The result is ignored: having no "Idle" is no error here.
        if (EntityStateMachine* machine = component->stateMachine.get()) machine->Start("Idle");
    });
}

void StateMachineSystem::EnterInitialStates() {
    entities.ForEachAsAtStart([this](Entity entity) {
        StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity);
        if (!component || !component->fromScene || !component->stateMachine) return;
        // Start runs state code that may take the component away, so the machine is held and the
        // name copied for the message below.
        const std::shared_ptr<EntityStateMachine> machine = component->stateMachine;
        const std::string listed = component->initialState;
        // The current state is tested first, so a state chosen by a script is not entered over.
        if (machine->currentState || listed.empty() || machine->Start(listed)) return;
        std::vector<std::string> known;
        for (const auto& [filed, state] : machine->states) known.push_back(filed);
        Log(LogLevel::Warning, "StateMachine", Described(coordinator, entity), " starts in \"", listed,
            "\", which is not one of its machine's states; the machine has no state until one is entered",
            Hint(listed, known));
    });
}

// Remembers the batch's answer per entity and asks again only when the machine's serial, edit
// count or current state differs from the remembered one. Needs a non-null batch, which Update
// checks first.
bool StateMachineSystem::Batched(Entity entity, EntityStateMachine& machine) {
    if (entity >= batched.size()) return false; // ids past the default limit: the engine updates the machine itself
    BatchAnswer& answer = batched[entity];
    // The three values are read before Takes is called, as a braced list is evaluated left to
    // right.
    if (answer.serial != machine.serial || answer.edits != machine.edits || answer.current != machine.currentState)
        answer = {machine.serial, machine.edits, machine.currentState, batch->Takes(entity, machine)};
    return answer.takes;
}

// With machines 1, 2 and 4 taken by the batch and 3 not, 1 and 2 run together, then 3 is updated
// here, and 4 runs after the walk.
bool StateMachineSystem::Update(double seconds, const bool& stop) {
    bool stopped = false;
    // Neighbouring machines the batch takes run together, so the machines still update in id order.
    run.clear();
    auto runBatch = [&] {
        if (run.empty()) return;
        batch->Run(run, seconds);
        run.clear();
        // `stop` is a reference that state code may set, so it is read again after each piece of
        // such code.
        stopped = stop;
    };
    ComponentArray<StateMachineComponent>* components = coordinator.GetComponentArray<StateMachineComponent>();
    if (!components) return false;
    entities.ForEachAsAtStart([&](Entity entity) {
        // Returning leaves only this entity's turn; after a stop the rest of the walk passes
        // without work.
        if (stopped || !coordinator.IsActive(entity)) return;
        StateMachineComponent* component = components->TryGetData(entity).component;
        if (!component || !component->stateMachine) return;
        if (batch && Batched(entity, *component->stateMachine)) {
            // Counted here because the batch's Run expects the seconds to be in the time in state
            // already.
            component->stateMachine->CountTime(seconds);
            run.push_back(entity);
            return;
        }
        // Machines collected so far have lower ids and must go first. They may set `stop`, hence
        // the check that follows.
        runBatch();
        if (stopped) return;
        // Held for the update, so a state that takes its entity's machine away does not pull it from under itself.
        const std::shared_ptr<EntityStateMachine> machine = component->stateMachine;
        machine->Update(seconds);
        stopped = stop;
    });
    // The last run has no later machine to flush it.
    if (!stopped) runBatch();
    return stopped;
}

// An existing machine is kept with its states, so calling this twice changes nothing further.
bool StateMachineSystem::GiveMachine(Entity entity) {
    if (!coordinator.IsAlive(entity)) return false;
    if (StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity)) {
        if (!component->stateMachine) component->stateMachine = MakeEntityStateMachine(entity);
        component->owner = entity;
        return true;
    }
    // fromScene stays false, so EnterInitialStates passes this machine over.
    StateMachineComponent component;
    component.owner = entity;
    component.stateMachine = MakeEntityStateMachine(entity);
    coordinator.AddComponent(entity, component);
    return true;
}

// The pointer does not own the machine; the component's shared pointer does.
EntityStateMachine* StateMachineSystem::MachineOf(Entity entity) {
    StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity);
    return component ? component->stateMachine.get() : nullptr;
}

void StateMachineSystem::AddState(Entity entity, const std::string& name) {
    if (EntityStateMachine* machine = MachineOf(entity)) machine->AddStateByName(name);
}

void StateMachineSystem::AddTransition(Entity entity, const std::string& from, const std::string& to) {
    // The condition is given explicitly because an empty one never fires.
    if (EntityStateMachine* machine = MachineOf(entity)) machine->AddTransition(from, to, AlwaysTrue{});
}

void StateMachineSystem::TriggerTransition(Entity entity, const std::string& name) {
    // The name is that of the target state, and no transition's condition is asked here.
    if (EntityStateMachine* machine = MachineOf(entity)) machine->ChangeState(name);
}

std::string StateMachineSystem::GetCurrentState(Entity entity) {
    EntityStateMachine* machine = MachineOf(entity);
    return machine ? machine->GetCurrentStateName() : "None";
}

std::string StateMachineSystem::GetPreviousState(Entity entity) {
    EntityStateMachine* machine = MachineOf(entity);
    return machine ? machine->GetPreviousStateName() : "None";
}

double StateMachineSystem::GetTimeInState(Entity entity) {
    EntityStateMachine* machine = MachineOf(entity);
    return machine ? machine->TimeInState() : 0.0;
}

bool StateMachineSystem::KeyPressedOrRepeated(int key) { return input.IsKeyPressedOrRepeated(key); }

} // namespace vesk
