// Every call ScriptCore.InternalCalls declares, with the kind of its result. Each gets a stand-in first:
// a call whose engine function is not part of the build then says so once and returns "nothing"
// (zero, false, null, all bits set for ids) instead of ending the game, as an unresolved internal call
// does in Mono. The families' real functions are registered after the stand-ins and replace them.
#include <array>
#include <cstddef>
#include <iostream>
#include <utility>

#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

// OutBool: no result, but an out bool the stand-in clears, so the script never reads an old true.
enum class Result { Nothing, Bool, Int, Id, ForceId, Float, Double, Object, Text, OutBool };

struct CallEntry {
    const char* name;
    Result result;
};

constexpr CallEntry Catalogue[] = {
    {"ChangeScene", Result::Nothing}, {"QuitGame", Result::Nothing}, {"HideCursor", Result::Nothing},
    {"UnhideCursor", Result::Nothing}, {"GetWindowWidth", Result::Int}, {"GetWindowHeight", Result::Int},
    {"GetFPS", Result::Double}, {"GetScriptInstance", Result::Object},

    {"Entity_GetActive", Result::Bool}, {"Entity_SetActive", Result::Nothing}, {"Entity_HasComponent", Result::Bool},
    {"Entity_FindEntityByName", Result::Id}, {"Entity_FindEntityByID", Result::Id},

    {"TransformComponent_GetTranslation", Result::Nothing}, {"TransformComponent_SetTranslation", Result::Nothing},
    {"TransformComponent_GetRotation", Result::Nothing}, {"TransformComponent_SetRotation", Result::Nothing},
    {"TransformComponent_GetScale", Result::Nothing}, {"TransformComponent_SetScale", Result::Nothing},

    {"CameraSystem_SetPosition", Result::Nothing}, {"CameraSystem_SetZoom", Result::Nothing},
    {"CameraSystem_SetMain", Result::Nothing}, {"CameraSystem_SetActive", Result::Nothing},
    {"CameraSystem_Disable", Result::Nothing}, {"CameraSystem_SetBloom", Result::Nothing},

    {"Input_GetMouseX", Result::Nothing}, {"Input_GetMouseY", Result::Nothing}, {"Input_IsKeyDown", Result::Bool},
    {"Input_IsKeyPressed", Result::Bool}, {"Input_GetMouseDown", Result::Bool}, {"Input_GetMouseHold", Result::Bool},
    {"Input_GetGamepadLeftStick", Result::Int}, {"Input_IsGamepadButtonDown", Result::Bool},
    {"Input_IsGamepadButtonPressed", Result::Bool}, {"Input_IsGamepadConnected", Result::Bool},
    {"Input_GetAnyKeyDown", Result::Bool},

    {"Rigidbody2DComponent_GetRBPosition", Result::Nothing}, {"Rigidbody2DComponent_SetRBPosition", Result::Nothing},
    {"Rigidbody2DComponent_GetRBVelocity", Result::Nothing}, {"Rigidbody2DComponent_SetRBVelocity", Result::Nothing},
    {"Rigidbody2DComponent_GetRBMass", Result::Float}, {"Rigidbody2DComponent_SetRBMass", Result::Nothing},
    {"Rigidbody2DComponent_GetRBDrag", Result::Float}, {"Rigidbody2DComponent_SetRBDrag", Result::Nothing},
    {"Rigidbody2DComponent_GetRBGravityScale", Result::Float}, {"Rigidbody2DComponent_SetGravityScale", Result::Nothing},
    {"Rigidbody2DComponent_IsRBStatic", Result::Bool}, {"Rigidbody2DComponent_SetRBStatic", Result::Nothing},
    {"Rigidbody2DComponent_IsRBKinematic", Result::Bool}, {"Rigidbody2DComponent_SetRBKinematic", Result::Nothing},
    {"Rigidbody2DComponent_AddImpulseForce", Result::ForceId}, {"Rigidbody2DComponent_AddForceOverTime", Result::ForceId},
    {"Rigidbody2DComponent_AddAlwaysActiveForce", Result::ForceId},
    {"Rigidbody2DComponent_AddForeverImpulseForce", Result::ForceId},
    {"Rigidbody2DComponent_ActivateForce", Result::Nothing},

    {"VideoPlayerComponent_GetIsPlaying", Result::OutBool}, {"VideoPlayerComponent_SetIsPlaying", Result::Nothing},
    {"VideoPlayerComponent_Play", Result::Nothing}, {"VideoPlayerComponent_Stop", Result::Nothing},

    {"AABBColliderComponent_GetBounciness", Result::Float}, {"AABBColliderComponent_SetBounciness", Result::Nothing},
    {"AABBColliderComponent_GetMin", Result::Nothing}, {"AABBColliderComponent_SetMin", Result::Nothing},
    {"AABBColliderComponent_GetMax", Result::Nothing}, {"AABBColliderComponent_SetMax", Result::Nothing},
    {"AABBColliderComponent_GetSizeX", Result::Float}, {"AABBColliderComponent_GetSizeY", Result::Float},
    {"AABBColliderComponent_GetIsTrigger", Result::Bool}, {"AABBColliderComponent_SetIsTrigger", Result::Nothing},

    {"AudioSystem_PlaySound", Result::Nothing}, {"AudioSystem_SpatialSound", Result::Nothing},
    {"AudioSystem_StopSound", Result::Nothing}, {"AudioSystem_SetListener", Result::Nothing},
    {"AudioSystem_UpdateSound", Result::Nothing}, {"AudioSystem_ClipIsPlaying", Result::Bool},
    {"AudioSystem_SetPanning", Result::Nothing}, {"AudioSystem_PlaySoundWithPanning", Result::Nothing},
    {"AudioSystem_DuckAllExcept", Result::Nothing}, {"AudioSystem_RestoreAllVolumes", Result::Nothing},
    {"AudioSystem_SetGlobalVolume", Result::Nothing}, {"AudioSystem_StopClip", Result::Nothing},
    {"AudioSystem_ResumeAll", Result::Nothing}, {"AudioSystem_PauseAll", Result::Nothing},
    {"AudioSystem_StopAll", Result::Nothing},

    {"RenderSystem_SetVisibility", Result::Nothing}, {"RenderSystem_SetDebugMode", Result::Nothing},
    {"RenderSystem_SetTextureToEntity", Result::Nothing}, {"RenderSystem_GetClickedEntity", Result::Id},

    {"UISystem_SetPosition", Result::Nothing}, {"UISystem_SetScale", Result::Nothing},
    {"UISystem_SetSize", Result::Nothing}, {"UISystem_SetText", Result::Nothing}, {"UISystem_SetFont", Result::Nothing},
    {"UISystem_SetColor", Result::Nothing}, {"UISystem_SetVisibility", Result::Nothing},
    {"UISystem_SetCenterAlignment", Result::Nothing},

    {"AnimationSystem_SetAnimation", Result::Nothing}, {"AnimationSystem_PlayAnimation", Result::Nothing},
    {"AnimationSystem_PauseAnimation", Result::Nothing}, {"AnimationComponent_GetData", Result::Nothing},

    {"StateMachineComponent_Create", Result::Bool}, {"StateMachineComponent_AddState", Result::Nothing}, {"StateMachineComponent_AddTransition", Result::Nothing},
    {"StateMachineComponent_TriggerTransition", Result::Nothing},
    {"StateMachineComponent_GetCurrentState", Result::Text},

    {"Logger_Log", Result::Nothing},
};
constexpr std::size_t CallCount = std::size(Catalogue);
static_assert(CallCount == 106, "ScriptCore.InternalCalls declares 106 calls");

template <std::size_t I> void SayUnavailable() {
    static bool said = false;
    if (said) return;
    said = true;
    std::cerr << "[Scripting] warning: " << Catalogue[I].name
              << " has no engine function in this build; the script's call does nothing\n";
}

// The stand-in ignores its arguments (the caller cleans up), so one shape per result kind serves every call.
template <std::size_t I> auto StandIn() {
    SayUnavailable<I>();
    constexpr Result kind = Catalogue[I].result;
    if constexpr (kind == Result::Bool) return MonoBoolean{0};
    else if constexpr (kind == Result::Int) return std::int32_t{0};
    else if constexpr (kind == Result::Id) return NoEntityResult;
    else if constexpr (kind == Result::ForceId) return ~std::uint64_t{0};
    else if constexpr (kind == Result::Float) return 0.0f;
    else if constexpr (kind == Result::Double) return 0.0;
    else if constexpr (kind == Result::Object) return static_cast<MonoObject*>(nullptr);
    else if constexpr (kind == Result::Text) return "None";
    else return;
}

template <std::size_t I> void StandInWithOutBool(Entity, MonoBoolean* out) {
    SayUnavailable<I>();
    if (out) *out = 0;
}

template <std::size_t I> const void* StandInFunction() {
    if constexpr (Catalogue[I].result == Result::OutBool) return reinterpret_cast<const void*>(&StandInWithOutBool<I>);
    else return reinterpret_cast<const void*>(&StandIn<I>);
}

template <std::size_t... I> void RegisterStandIns(std::index_sequence<I...>) {
    (AddInternalCall(Catalogue[I].name, StandInFunction<I>()), ...);
}

} // namespace

void RegisterStandInCalls() { RegisterStandIns(std::make_index_sequence<CallCount>{}); }

} // namespace vesk
