#pragma once
// A state of a state machine: what happens on entering, on each update while it stays, on leaving.
#include <string>

namespace vesk {

// States are shared: the machine files them by GetName(). `owner` is the machine's owner pointer,
// passed unchanged (for the engine's machines, a pointer to the owning entity's id).
template <typename Owner> class State {
public:
    virtual ~State() = default;
    virtual void Enter(Owner* owner) = 0;
    virtual void Update(Owner* owner, double seconds) = 0;
    virtual void Exit(Owner* owner) = 0;
    virtual std::string GetName() const = 0;
};

} // namespace vesk
