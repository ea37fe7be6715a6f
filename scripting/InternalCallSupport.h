#pragma once
// Shared pieces of the internal-call families: registration, text conversion, component lookup.
// Internal calls never throw into managed code: a missing component is reported and the call
// leaves its outputs at zero.
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include <mono/jit/jit.h>
#include <mono/metadata/object.h>

#include "ecs/Coordinator.h"
#include "ecs/Types.h"
#include "scripting/ManagedText.h"

namespace vesk {

// Every entity-valued result that names nothing (all bits set).
inline constexpr std::uint32_t NoEntityResult = 0xFFFFFFFFu;

// Registers `function` as "ScriptCore.InternalCalls::" + name. A plain call first leaves the runtime's
// managed state (so it may block, do I/O or run managed code again); a quick call stays in it, which
// makes it several times cheaper, and is only for calls that do neither.
void AddInternalCall(const char* name, const void* function);
void AddQuickInternalCall(const char* name, const void* function);
// Register a native function under its own name.
#define VESK_CALL(fn) AddInternalCall(#fn, reinterpret_cast<const void*>(&fn))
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

// The entity's component of type T in `coordinator`, or null after telling the game maker which call
// wanted which component.
inline void ReportMissingComponent(const char* call, Entity entity, const char* type) {
    std::cerr << "[Scripting] warning: " << call << ": entity " << entity << " has no " << type << " component\n";
}

template <typename T> T* RequireComponent(Coordinator& coordinator, Entity entity, const char* call, const char* type) {
    T* component = coordinator.Find<T>(entity);
    if (!component) ReportMissingComponent(call, entity, type);
    return component;
}

// Through the process-wide coordinator.
template <typename T> T* RequireComponent(Entity entity, const char* call, const char* type) {
    return RequireComponent<T>(GetCoordinator(), entity, call, type);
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
        std::cerr << "[Scripting] warning: " << call << " failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "[Scripting] warning: " << call << " failed\n";
    }
}

} // namespace vesk
