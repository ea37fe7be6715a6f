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

    // A state written in a script: a change of its own machine asked for inside one of its methods
    // is made once the method has returned, not in the middle of it.
    virtual bool DefersChanges() const { return false; }
    // Whether the last Enter, Update or Exit failed (a script exception). The machine then stays
    // where it is: the change that method asked for, or the switch it was part of, is dropped.
    virtual bool LastCallFailed() const { return false; }
};

} // namespace vesk
