#pragma once
// The two states the engine knows by name: each prints what it does and switches to the other when
// the minus key is pressed.
#include <memory>
#include <string>

#include "statemachine/StateMachineSystem.h"

namespace vesk {

// "Idle" (to "Move") or "Move" (to "Idle"); the machine it switches is the one of its owner's
// StateMachineComponent, reached through the system while the system lives.
class ToggleState : public EntityState {
public:
    ToggleState(std::string name, std::string other, std::weak_ptr<StateMachineSystem> system)
        : name(std::move(name)), other(std::move(other)), system(std::move(system)) {}
    void Enter(unsigned* owner) override;
    void Update(unsigned* owner, double seconds) override;
    void Exit(unsigned* owner) override;
    std::string GetName() const override { return name; }

private:
    std::string name;
    std::string other;
    std::weak_ptr<StateMachineSystem> system;
};

class IdleState final : public ToggleState {
public:
    explicit IdleState(std::weak_ptr<StateMachineSystem> system) : ToggleState("Idle", "Move", std::move(system)) {}
};

class MoveState final : public ToggleState {
public:
    explicit MoveState(std::weak_ptr<StateMachineSystem> system) : ToggleState("Move", "Idle", std::move(system)) {}
};

} // namespace vesk
