// State machines: adapters over the state machine system. Texts arrive as NUL-terminated C strings.
#include <string>

#include "scripting/InternalCallSupport.h"
#include "statemachine/StateMachineRecord.h"
#include "statemachine/StateMachineSystem.h"
#include "scripting/ScriptStates.h"

namespace vesk {

namespace {

std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// The running game's machines, or null when no game owns systems.
StateMachineSystem* RunningMachines() {
    EngineSystems* systems = Game().scenes.systems;
    return systems ? systems->stateMachineSystem.get() : nullptr;
}

// The system, when the entity's machine can be reached; otherwise the game maker is told why.
StateMachineSystem* MachinesFor(Entity entity, const char* call) {
    Coordinator& coordinator = Game().coordinator;
    StateMachineSystem* machines = RunningMachines();
    if (!machines) return nullptr;
    if (!EntityExists(coordinator, entity)) {
        CallMessage() << "[Scripting] warning: " << call << ": there is no entity " << entity
                      << " (the call needs an entity with a state machine)";
        return nullptr;
    }
    if (!coordinator.HasComponent<StateMachineComponent>(entity)) {
        CallMessage() << "[Scripting] warning: " << call << ": entity " << entity
                      << " has no state machine; give it one first with AddStateMachine()";
        return nullptr;
    }
    return machines;
}

MonoBoolean StateMachineComponent_Create(Entity entity) {
    Coordinator& coordinator = Game().coordinator;
    StateMachineSystem* machines = RunningMachines();
    return ToManaged(machines && RequireEntity(coordinator, entity, "StateMachineComponent_Create") &&
                     machines->GiveMachine(entity));
}

void StateMachineComponent_AddState(Entity entity, const char* name) {
    if (StateMachineSystem* machines = MachinesFor(entity, "StateMachineComponent_AddState"))
        machines->AddState(entity, Text(name));
}

void StateMachineComponent_AddTransition(Entity entity, const char* from, const char* to) {
    if (StateMachineSystem* machines = MachinesFor(entity, "StateMachineComponent_AddTransition"))
        machines->AddTransition(entity, Text(from), Text(to));
}

void StateMachineComponent_TriggerTransition(Entity entity, const char* name) {
    if (StateMachineSystem* machines = MachinesFor(entity, "StateMachineComponent_TriggerTransition"))
        machines->TriggerTransition(entity, Text(name));
}

// The text stays valid until the next call; the managed side copies it at once.
const char* StateMachineComponent_GetCurrentState(Entity entity) {
    static std::string current;
    StateMachineSystem* machines = RunningMachines();
    current = machines ? machines->GetCurrentState(entity) : "None";
    return current.c_str();
}

// A C# state object, filed under the name the managed side read from it.
MonoBoolean StateMachineComponent_AddScriptState(Entity entity, MonoObject* state, MonoString* name) {
    StateMachineSystem* machines = MachinesFor(entity, "StateMachine.AddState");
    EntityStateMachine* machine = machines ? machines->MachineOf(entity) : nullptr;
    if (!machine) return ToManaged(false);
    std::string problem;
    std::shared_ptr<EntityState> made = BindScriptState(entity, state, ManagedText(name).Str(), problem);
    if (!made) {
        CallMessage() << "[Scripting] warning: StateMachine.AddState: entity " << entity << " gets no state: " << problem;
        return ToManaged(false);
    }
    machine->AddState(std::move(made));
    return ToManaged(true);
}

void StateMachineComponent_AddConditionalTransition(Entity entity, const char* from, const char* to, MonoObject* condition,
                                                   MonoString* binding) {
    StateMachineSystem* machines = MachinesFor(entity, "StateMachine.AddTransition");
    EntityStateMachine* machine = machines ? machines->MachineOf(entity) : nullptr;
    if (!machine) return;
    machine->AddTransition(Text(from), Text(to),
                           ScriptCondition(entity, condition, Text(from), Text(to), ManagedText(binding).Str()));
}

// The text stays valid until the next call; the managed side copies it at once.
const char* StateMachineComponent_GetPreviousState(Entity entity) {
    static std::string previous;
    StateMachineSystem* machines = RunningMachines();
    previous = machines ? machines->GetPreviousState(entity) : "None";
    return previous.c_str();
}

float StateMachineComponent_GetTimeInState(Entity entity) {
    StateMachineSystem* machines = RunningMachines();
    return machines ? static_cast<float>(machines->GetTimeInState(entity)) : 0.0f;
}

// The machine pass's way back for a machine it does not step itself (its time is counted already).
void StateMachineComponent_UpdateHere(Entity entity, float seconds) {
    StateMachineSystem* machines = RunningMachines();
    StateMachineComponent* component = machines ? Game().coordinator.Find<StateMachineComponent>(entity) : nullptr;
    if (!component || !component->stateMachine) return;
    const std::shared_ptr<EntityStateMachine> machine = component->stateMachine;
    machine->Update(seconds, /*timeCounted=*/true);
}

// The machine pass found the current state's transition at `transition` holding.
void StateMachineComponent_Fire(Entity entity, std::int32_t transition) {
    StateMachineSystem* machines = RunningMachines();
    StateMachineComponent* component = machines ? Game().coordinator.Find<StateMachineComponent>(entity) : nullptr;
    if (!component || !component->stateMachine || transition < 0) return;
    const std::shared_ptr<EntityStateMachine> machine = component->stateMachine;
    machine->Fire(static_cast<std::size_t>(transition));
}

void StateMachineComponent_ReportException(Entity entity, MonoObject* exception, MonoString* className,
                                           MonoString* method) {
    const std::string methodName = ManagedText(method).Str();
    ScriptHost::ReportScriptException(exception, ManagedText(className).Str(), methodName.c_str(), entity);
}

} // namespace

VESK_DEFINE_CALL_FAMILY(StateMachine)

} // namespace vesk
