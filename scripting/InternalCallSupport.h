#pragma once
// Shared pieces of the internal-call families: registration from the call list, text conversion,
// entity and component lookup, refusal of values that are not finite numbers. Internal calls never
// throw into managed code: a missing entity or component is reported and the call leaves its outputs
// at zero. Every report goes through CallMessage, which quick calls need (they may not write a stream).
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include <mono/jit/jit.h>
#include <mono/metadata/object.h>

#include "ecs/Coordinator.h"
#include "ecs/Types.h"
#include "platform/Math.h"
#include "render/RenderRecords.h"
#include "scene/SceneManager.h"
#include "scripting/CallMessages.h"
#include "scripting/InternalCallList.h"
#include "scripting/InternalCallSignature.h"
#include "scripting/InternalCalls.h"
#include "scripting/ManagedText.h"
#include "scripting/ScriptHost.h"

namespace vesk {

// The running game the calls act on: installed by the game context before any script runs.
inline GameParts& Game() { return *ScriptHost::RunningGame(); }
// The running game's coordinator while a scene runs, else null.
inline Coordinator* SceneCoordinator() { return ScriptHost::HasRunningScene() ? &Game().coordinator : nullptr; }

// Every entity-valued result that names nothing (all bits set).
inline constexpr std::uint32_t NoEntityResult = 0xFFFFFFFFu;

// Registers `function` as "ScriptCore.InternalCalls::" + name, and keeps the registration for the
// checks that the list and the registrations agree. A plain call (and a stand-in) first leaves the
// runtime's managed state; a quick call stays in it (see InternalCallList.h).
void AddInternalCall(const char* name, const void* function, InternalCallRegistration::Kind kind);

// A plain call prints what quick calls recorded before it, and what it recorded itself once it is
// done, so its own lines and those of the subsystems it reaches keep their order.
template <auto Function> struct FlushingCall;
template <typename Result, typename... Parameters, Result (*Function)(Parameters...)>
struct FlushingCall<Function> {
    static Result Call(Parameters... parameters) {
        FlushCallMessages();
        if constexpr (std::is_void_v<Result>) {
            Function(parameters...);
            FlushCallMessages();
        } else {
            Result result = Function(parameters...);
            FlushCallMessages();
            return result;
        }
    }
};

using CallKind = InternalCallRegistration::Kind;

// A call of the list as its kind: a plain one inside FlushingCall, a quick one as it is.
template <CallKind Kind, auto Function> void RegisterCall(const char* name) {
    static_assert(Kind == CallKind::Plain || Kind == CallKind::Quick);
    if constexpr (Kind == CallKind::Plain)
        AddInternalCall(name, reinterpret_cast<const void*>(&FlushingCall<Function>::Call), Kind);
    else
        AddInternalCall(name, reinterpret_cast<const void*>(Function), Kind);
}

// One entry of the call list: the function of that name, checked against its C# declaration.
#define VESK_REGISTER_CALL(name, kind, result, parameters)                                                   \
    static_assert(DeclarationAgrees(&name, #result, #parameters),                                            \
                  "the C++ function " #name " does not take or return what its C# declaration says");        \
    RegisterCall<CallKind::kind, &name>(#name);

// Defines Register<family>Calls(), which registers the family's calls of the list. Written once, in the
// file of the family's functions, after them.
#define VESK_DEFINE_CALL_FAMILY(family)                                                                      \
    void Register##family##Calls() {                                                                         \
        VESK_CALLS_##family(VESK_REGISTER_CALL)                                                              \
    }

// RegisterInternalCalls gives every call of the list its stand-in, then calls each family's function.
void RegisterStandInCalls();
#define VESK_DECLARE_CALL_FAMILY(family, title) void Register##family##Calls();
VESK_CALL_FAMILIES(VESK_DECLARE_CALL_FAMILY)
#undef VESK_DECLARE_CALL_FAMILY

// Whether the id names an entity of `coordinator` that is alive (not destroyed, nor waiting for it).
inline bool EntityExists(Coordinator& coordinator, Entity entity) { return coordinator.IsAlive(entity); }

// Tells the game maker which call wanted which component of an entity that lacks it, or does not exist.
// True the first time a call asks for this kind of component of this destroyed entity (its id with
// the generation it has since its destruction began), so each kind is reported once.
bool FirstAskForDestroyed(Coordinator& coordinator, Entity entity, const char* type);

inline void ReportMissingComponent(Coordinator& coordinator, const char* call, Entity entity, const char* type) {
    // An id that lived once: destroyed, or waiting for it.
    if (!EntityExists(coordinator, entity) && coordinator.Generation(entity) > 0) {
        if (FirstAskForDestroyed(coordinator, entity, type))
            CallMessage() << "[Scripting] warning: " << call << ": entity " << entity
                          << " was destroyed; its " << type << " reads as the default";
        return;
    }
    if (!EntityExists(coordinator, entity))
        CallMessage() << "[Scripting] warning: " << call << ": there is no entity " << entity
                      << " (the call needs an entity with a " << type << " component)";
    else
        CallMessage() << "[Scripting] warning: " << call << ": entity " << entity << " has no " << type << " component";
}
inline void ReportMissingComponent(const char* call, Entity entity, const char* type) {
    ReportMissingComponent(Game().coordinator, call, entity, type);
}

// The entity's component of type T in `coordinator`, or null after telling the game maker which call
// wanted which component.
template <typename T> T* RequireComponent(Coordinator& coordinator, Entity entity, const char* call, const char* type) {
    T* component = coordinator.Find<T>(entity);
    if (!component) ReportMissingComponent(coordinator, call, entity, type);
    return component;
}

// Through the process-wide coordinator.
template <typename T> T* RequireComponent(Entity entity, const char* call, const char* type) {
    return RequireComponent<T>(Game().coordinator, entity, call, type);
}

// Whether the entity exists; if not, the call and the id are named.
inline bool RequireEntity(Coordinator& coordinator, Entity entity, const char* call) {
    if (EntityExists(coordinator, entity)) return true;
    CallMessage() << "[Scripting] warning: " << call << ": there is no entity " << entity;
    return false;
}

// The component table of a script component type (ScriptCore.Rigidbody2D ...), or null for a type
// scripts cannot test for.
struct ComponentDescription;
const ComponentDescription* ComponentOfScriptType(MonoReflectionType* type);

inline void ReportNoScene(const char* call) { CallMessage() << "[Scripting] warning: " << call << ": no scene is running"; }

// Values a call takes as positions, velocities, volumes and the like: a NaN or an infinity there
// would spread into every later frame, so the call refuses it, says so and changes nothing.
inline bool IsFinite(float value) { return std::isfinite(value); }
inline bool IsFinite(double value) { return std::isfinite(value); }
inline bool IsFinite(vec2 value) { return IsFinite(value.x) && IsFinite(value.y); }
inline bool IsFinite(vec3 value) { return IsFinite(value.x) && IsFinite(value.y) && IsFinite(value.z); }

inline CallMessage& operator<<(CallMessage& message, vec2 value) {
    return message << '(' << value.x << ", " << value.y << ')';
}
inline CallMessage& operator<<(CallMessage& message, vec3 value) {
    return message << '(' << value.x << ", " << value.y << ", " << value.z << ')';
}

// True when `value` is finite; otherwise false after naming the call, the entity and the value.
template <typename Value> bool AcceptFinite(const char* call, Entity entity, const char* what, Value value) {
    if (IsFinite(value)) return true;
    CallMessage() << "[Scripting] warning: " << call << ": entity " << entity << ": the " << what << ' ' << value
                  << " is not a finite number; the call changes nothing";
    return false;
}
// The same for a call about no entity in particular.
template <typename Value> bool AcceptFinite(const char* call, const char* what, Value value) {
    if (IsFinite(value)) return true;
    CallMessage() << "[Scripting] warning: " << call << ": the " << what << ' ' << value
                  << " is not a finite number; the call changes nothing";
    return false;
}

inline MonoBoolean ToManaged(bool value) { return value ? 1 : 0; }

// A renderer's mesh exists only once the render system has made it; before that meshId is 0, which
// names another entity's mesh.
inline bool HasMesh(const Renderer* renderer) { return renderer && renderer->meshCreated; }

// Runs work that reaches files or whole subsystems. A C++ exception must never unwind through the
// managed frames of the calling script (the runtime would abort), so it is reported here instead.
template <typename Work> void Guarded(const char* call, Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        CallMessage() << "[Scripting] warning: " << call << " failed: " << error.what();
    } catch (...) {
        CallMessage() << "[Scripting] warning: " << call << " failed";
    }
}

} // namespace vesk
