#include "statemachine/StateMachineSystem.h"

#include <vector>

#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "statemachine/StateMachineRecord.h"

namespace vesk {

std::shared_ptr<EntityStateMachine> MakeEntityStateMachine(Entity entity) {
    struct OwnedMachine {
        explicit OwnedMachine(Entity entity) : id(entity), machine(&id) {}
        unsigned id;
        EntityStateMachine machine;
    };
    auto owned = std::make_shared<OwnedMachine>(entity);
    return std::shared_ptr<EntityStateMachine>(owned, &owned->machine);
}

StateMachineSystem::StateMachineSystem(Coordinator& coordinator, InputManager& input)
    : coordinator(coordinator), input(input) {}

void StateMachineSystem::Init() {
    // Entering a state may give or take machines: the walk sees the machines as they were at its start.
    entities.ForEachAsAtStart([this](Entity entity) {
        EntityStateMachine* machine = MachineOf(entity);
        if (!machine) return;
        auto idle = machine->states.find("Idle");
        if (idle == machine->states.end()) return;
        machine->currentState = idle->second.get();
        if (machine->currentState) machine->currentState->Enter(machine->owner);
    });
}

void StateMachineSystem::Update(double seconds) {
    entities.ForEachAsAtStart([this, seconds](Entity entity) {
        if (!coordinator.IsActive(entity)) return;
        StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity);
        if (!component || !component->stateMachine) return;
        // Held for the update, so a state that takes its entity's machine away does not pull it from under itself.
        const std::shared_ptr<EntityStateMachine> machine = component->stateMachine;
        machine->Update(seconds);
    });
}

bool StateMachineSystem::GiveMachine(Entity entity) {
    if (!coordinator.IsAlive(entity)) return false;
    if (StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity)) {
        if (!component->stateMachine) component->stateMachine = MakeEntityStateMachine(entity);
        component->owner = entity;
        return true;
    }
    StateMachineComponent component;
    component.owner = entity;
    component.stateMachine = MakeEntityStateMachine(entity);
    coordinator.AddComponent(entity, component);
    return true;
}

EntityStateMachine* StateMachineSystem::MachineOf(Entity entity) {
    StateMachineComponent* component = coordinator.Find<StateMachineComponent>(entity);
    return component ? component->stateMachine.get() : nullptr;
}

void StateMachineSystem::AddState(Entity entity, const std::string& name) {
    if (EntityStateMachine* machine = MachineOf(entity)) machine->AddStateByName(name);
}

void StateMachineSystem::AddTransition(Entity entity, const std::string& from, const std::string& to) {
    if (EntityStateMachine* machine = MachineOf(entity)) machine->AddTransition(from, to, [](unsigned*) { return true; });
}

void StateMachineSystem::TriggerTransition(Entity entity, const std::string& name) {
    if (EntityStateMachine* machine = MachineOf(entity)) machine->ChangeState(name);
}

std::string StateMachineSystem::GetCurrentState(Entity entity) {
    EntityStateMachine* machine = MachineOf(entity);
    return machine ? machine->GetCurrentStateName() : "None";
}

bool StateMachineSystem::KeyPressedOrRepeated(int key) { return input.IsKeyPressedOrRepeated(key); }

} // namespace vesk
