#pragma once
// States and transition conditions written in C#: ScriptCore.State objects that entities' state
// machines run, and Func<bool> conditions of their transitions. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ecs/Types.h"
#include "statemachine/StateMachineSystem.h"

typedef struct _MonoObject MonoObject;

namespace vesk {

// A state made from the C# state object `state` for `entity`'s machine, filed under `name`; null,
// with `problem` saying why, when the object cannot serve (it serves another machine already).
std::shared_ptr<EntityState> BindScriptState(Entity entity, MonoObject* state, const std::string& name,
                                             std::string& problem);

// A transition condition calling the managed Func<bool> `condition`; an exception in it is
// reported and counts as false. Empty (never fires) for a null delegate. `binding` says what the
// delegate is bound to (ScriptCore's StateMachine.Describe), so that a reload can bind it again.
std::function<bool(unsigned*)> ScriptCondition(Entity entity, MonoObject* condition, const std::string& from,
                                               const std::string& to, const std::string& binding = "");

// The game assembly's State classes as the machines of scene files find them.
ScriptStateSource& ScriptHostStates();
// Steps the machines of C# states with C# conditions in one managed pass for each run of them.
MachineBatch& ScriptHostMachineBatch();
// The scene ends: a managed pass under way stops.
void EndSceneOfScriptStates();

// Before the script domain goes (a reload, the runtime's stop): every C# state and condition lets
// go of its managed object; the states remember their class and keep their place in their machine.
void ReleaseScriptStates();
// Before a reload lets go of them: every C# state notes its fields' values.
void CaptureScriptStateFields();
// After a reload: every C# state gets a new object of its class from the new assembly, with the
// field values the game had changed (a state whose class is gone stays without one and does
// nothing); conditions stay empty until added again. The number of field values carried.
std::size_t RebuildScriptStates();

} // namespace vesk
