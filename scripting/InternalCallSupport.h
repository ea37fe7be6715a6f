#pragma once
// Shared pieces of the internal-call families: registration, text conversion, entity and component
// lookup, refusal of values that are not finite numbers. Internal calls never throw into managed
// code: a missing entity or component is reported and the call leaves its outputs at zero. Every
// report goes through CallMessage, which quick calls need (they may not write a stream).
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
#include "scripting/CallMessages.h"
#include "scripting/ManagedText.h"

namespace vesk {

// Every entity-valued result that names nothing (all bits set).
inline constexpr std::uint32_t NoEntityResult = 0xFFFFFFFFu;

// Registers `function` as "ScriptCore.InternalCalls::" + name. A plain call first leaves the runtime's
// managed state (so it may block, do I/O or run managed code again); a quick call stays in it, which
// makes it several times cheaper, and is only for calls that do neither.
void AddInternalCall(const char* name, const void* function);
void AddQuickInternalCall(const char* name, const void* function);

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

// Register a native function under its own name.
#define VESK_CALL(fn) AddInternalCall(#fn, reinterpret_cast<const void*>(&FlushingCall<&fn>::Call))
#define VESK_QUICK_CALL(fn) AddQuickInternalCall(#fn, reinterpret_cast<const void*>(&fn))

// A stand-in for every declared call, registered before the real functions replace them.
void RegisterStandInCalls();
// One family each; called in this order by RegisterInternalCalls.
void RegisterApplicationCalls();
void RegisterEntityCalls();
void RegisterTransformAndCameraCalls();
void RegisterInputCalls();
void RegisterPhysicsCalls();
void RegisterVideoCalls();
void RegisterAudioCalls();
void RegisterRenderCalls();
void RegisterUICalls();
void RegisterAnimationCalls();
void RegisterStateMachineCalls();

// Whether the id names an entity of `coordinator`: one of the ids a walk over its entities visits,
// or an id that holds components.
inline bool EntityExists(Coordinator& coordinator, Entity entity) {
    return entity < MaxEntities && (entity < coordinator.GetLivingEntityCount() || !coordinator.GetSignature(entity).none());
}

// Tells the game maker which call wanted which component of an entity that lacks it, or does not exist.
inline void ReportMissingComponent(Coordinator& coordinator, const char* call, Entity entity, const char* type) {
    if (!EntityExists(coordinator, entity))
        CallMessage() << "[Scripting] warning: " << call << ": there is no entity " << entity
                      << " (the call needs an entity with a " << type << " component)";
    else
        CallMessage() << "[Scripting] warning: " << call << ": entity " << entity << " has no " << type << " component";
}
inline void ReportMissingComponent(const char* call, Entity entity, const char* type) {
    ReportMissingComponent(GetCoordinator(), call, entity, type);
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
    return RequireComponent<T>(GetCoordinator(), entity, call, type);
}

// Whether the entity exists; if not, the call and the id are named.
inline bool RequireEntity(Coordinator& coordinator, Entity entity, const char* call) {
    if (EntityExists(coordinator, entity)) return true;
    CallMessage() << "[Scripting] warning: " << call << ": there is no entity " << entity;
    return false;
}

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
