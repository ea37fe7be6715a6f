/*
 * Logs the toggle states' calls, flips their owner's machine on the minus key, and files creators
 * for both states in the process-wide factory.
 */
#include "statemachine/BuiltInStates.h"

#include <GLFW/glfw3.h>

#include "platform/Log.h"

namespace vesk {

void ToggleState::Enter(unsigned*) {
    LogRaw(LogLevel::Debug, "Entering ", name, " State");
}

void ToggleState::Exit(unsigned*) {
    LogRaw(LogLevel::Debug, "Exiting ", name, " State");
}

void ToggleState::Update(unsigned* owner, double) {
    LogRaw(LogLevel::Debug, "Updating ", name, " State");
    // The lock keeps the system alive through this update; once it has gone, the state only logs.
    const std::shared_ptr<StateMachineSystem> machines = system.lock();
    if (!machines || !owner || !machines->KeyPressedOrRepeated(GLFW_KEY_MINUS)) return;
    // Switches the machine running this very update: it exits this state and enters the other now.
    if (EntityStateMachine* machine = machines->MachineOf(*owner)) machine->ChangeState(other);
}

void RegisterBuiltInStates(const std::shared_ptr<StateMachineSystem>& system) {
    // The factory's table is static, so creators holding a shared pointer would keep the system
    // alive until process exit.
    const std::weak_ptr<StateMachineSystem> weak = system;
    EntityStateFactory::RegisterState<IdleState>("Idle", weak);
    EntityStateFactory::RegisterState<MoveState>("Move", weak);
}

} // namespace vesk
