/*
 * Prints each step of the two toggling states and files their creators with the factory, which
 * must happen before a machine can add Idle or Move by name.
 */
#include "statemachine/BuiltInStates.h"

#include <GLFW/glfw3.h>

#include <iostream>

namespace vesk {

void ToggleState::Enter(unsigned*) { std::cout << "Entering " << name << " State\n"; }

void ToggleState::Exit(unsigned*) { std::cout << "Exiting " << name << " State\n"; }

void ToggleState::Update(unsigned* owner, double) {
    std::cout << "Updating " << name << " State\n";
    const std::shared_ptr<StateMachineSystem> machines = system.lock();
    if (!machines || !owner || !machines->KeyPressedOrRepeated(GLFW_KEY_MINUS)) return;
    // Switches the machine running this very update: it exits this state and enters the other now.
    if (EntityStateMachine* machine = machines->MachineOf(*owner)) machine->ChangeState(other);
}

// The factory's table is static, so the creators hold the system weakly; a shared pointer stored
// there would keep the system alive along with the table.
void RegisterBuiltInStates(const std::shared_ptr<StateMachineSystem>& system) {
    const std::weak_ptr<StateMachineSystem> weak = system;
    EntityStateFactory::RegisterState<IdleState>("Idle", weak);
    EntityStateFactory::RegisterState<MoveState>("Move", weak);
}

} // namespace vesk
