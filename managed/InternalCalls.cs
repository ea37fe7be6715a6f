using System;
using System.Runtime.CompilerServices;
using Core;

namespace ScriptCore
{
    // The engine functions scripts call. Each one is implemented natively and registered under
    // "ScriptCore.InternalCalls::" + its name; the parameter forms below are what the engine reads:
    // entity ids are uint, bool is one byte, Vector2 by value is two floats in one 8-byte value,
    // ref/out vectors are pointers to floats, strings are managed strings, IntPtr texts are
    // NUL-terminated 8-bit texts, ulong force ids use all bits set (ulong.MaxValue) for "none".
    // A call whose subsystem is missing from an engine build reports that once on the console and
    // answers "nothing" (zero, false, null, no entity); it never throws.
    public static class InternalCalls
    {
        // Scene and application
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ChangeScene(string scenePath);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuitGame();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void HideCursor();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UnhideCursor();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetWindowWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetWindowHeight();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern double GetFPS();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern object GetScriptInstance(uint entity);

        // Entity
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Entity_GetActive(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Entity_SetActive(uint entity, bool active);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Entity_HasComponent(uint entity, Type componentType);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint Entity_FindEntityByName(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint Entity_FindEntityByID(int uuid);

        // Transform
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TransformComponent_GetTranslation(uint entity, out Vector3 translation);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TransformComponent_SetTranslation(uint entity, ref Vector3 translation);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TransformComponent_GetRotation(uint entity, out Vector3 rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TransformComponent_SetRotation(uint entity, ref Vector3 rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TransformComponent_GetScale(uint entity, out Vector3 scale);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void TransformComponent_SetScale(uint entity, ref Vector3 scale);

        // Camera
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CameraSystem_SetPosition(ref Vector2 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CameraSystem_SetZoom(uint entity, float zoom);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CameraSystem_SetMain(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CameraSystem_SetActive(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CameraSystem_Disable(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CameraSystem_SetBloom(float intensity);

        // Input (GLFW codes; see Input.cs for named constants)
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Input_GetMouseX(out float x);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Input_GetMouseY(out float y);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_IsKeyDown(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_IsKeyPressed(int key);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_GetMouseDown(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_GetMouseHold(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Input_GetGamepadLeftStick(out Vector2 stick);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_IsGamepadButtonDown(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_IsGamepadButtonPressed(int button);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_IsGamepadConnected();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Input_GetAnyKeyDown();

        // Rigid bodies
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_GetRBPosition(uint entity, out Vector2 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetRBPosition(uint entity, Vector2 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_GetRBVelocity(uint entity, out Vector2 velocity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetRBVelocity(uint entity, Vector2 velocity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Rigidbody2DComponent_GetRBMass(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetRBMass(uint entity, float mass);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Rigidbody2DComponent_GetRBDrag(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetRBDrag(uint entity, float drag);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Rigidbody2DComponent_GetRBGravityScale(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetGravityScale(uint entity, float scale);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Rigidbody2DComponent_IsRBStatic(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetRBStatic(uint entity, bool isStatic);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Rigidbody2DComponent_IsRBKinematic(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_SetRBKinematic(uint entity, bool kinematic);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ulong Rigidbody2DComponent_AddImpulseForce(uint entity, Vector2 direction, float magnitude);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ulong Rigidbody2DComponent_AddForceOverTime(uint entity, Vector2 direction, float magnitude, float duration);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ulong Rigidbody2DComponent_AddAlwaysActiveForce(uint entity, ulong id, Vector2 direction, float magnitude);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ulong Rigidbody2DComponent_AddForeverImpulseForce(uint entity, Vector2 direction, float magnitude, bool active, ulong id);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Rigidbody2DComponent_ActivateForce(uint entity, ulong id, bool active);

        // Video players
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void VideoPlayerComponent_GetIsPlaying(uint entity, out bool isPlaying);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void VideoPlayerComponent_SetIsPlaying(uint entity, ref bool isPlaying);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void VideoPlayerComponent_Play(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void VideoPlayerComponent_Stop(uint entity);

        // Colliders
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float AABBColliderComponent_GetBounciness(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AABBColliderComponent_SetBounciness(uint entity, float bounciness);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AABBColliderComponent_GetMin(uint entity, out Vector2 min);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AABBColliderComponent_SetMin(uint entity, Vector2 min);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AABBColliderComponent_GetMax(uint entity, out Vector2 max);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AABBColliderComponent_SetMax(uint entity, Vector2 max);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float AABBColliderComponent_GetSizeX(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float AABBColliderComponent_GetSizeY(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AABBColliderComponent_GetIsTrigger(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AABBColliderComponent_SetIsTrigger(uint entity, bool isTrigger);

        // Audio (paths are asset paths or identifiers as the audio system takes them)
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_PlaySound(uint entity, string path, float volume, bool loop);
        // The position is accepted for future spatial mixing and not read by the engine.
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_SpatialSound(uint entity, string path, ref Vector3 position, float volume);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_StopSound(string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_SetListener(ref Vector3 position, ref Vector3 velocity, ref Vector3 forward, ref Vector3 up);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_UpdateSound(uint entity, string path, float volume);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AudioSystem_ClipIsPlaying(string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_SetPanning(uint entity, string path, float pan);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_PlaySoundWithPanning(uint entity, string path, float volume, bool loop, bool extra);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_DuckAllExcept(uint entity, string path, float volume);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_RestoreAllVolumes();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_SetGlobalVolume(float volume);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_StopClip(uint entity, string path);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_ResumeAll();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_PauseAll();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AudioSystem_StopAll();

        // Rendering
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RenderSystem_SetVisibility(uint entity, bool visible);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RenderSystem_SetDebugMode(bool showColliders);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void RenderSystem_SetTextureToEntity(uint entity, string textureId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint RenderSystem_GetClickedEntity(int renderTarget);

        // UI and text
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetPosition(uint entity, ref Vector3 position);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetScale(uint entity, Vector2 scale);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetSize(uint entity, Vector2 size);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetText(uint entity, string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetFont(uint entity, string fontId);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetColor(uint entity, ref Vector3 color);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetVisibility(uint entity, bool visible);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void UISystem_SetCenterAlignment(uint entity, bool centered);

        // Animation (the record is the engine's 56-byte animation state, exchanged whole)
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AnimationSystem_SetAnimation(uint entity, ref AnimationData animation);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AnimationSystem_PlayAnimation(uint entity, bool restart, bool setModes, bool playOnce, bool isLooping);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AnimationSystem_PauseAnimation(uint entity, bool restart);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AnimationComponent_GetData(uint entity, out AnimationData animation);

        // State machines (texts are NUL-terminated; the current-state text is valid until the next call)
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool StateMachineComponent_Create(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StateMachineComponent_AddState(uint entity, IntPtr stateName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StateMachineComponent_AddTransition(uint entity, IntPtr from, IntPtr to);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void StateMachineComponent_TriggerTransition(uint entity, IntPtr stateName);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern IntPtr StateMachineComponent_GetCurrentState(uint entity);

        // Logging
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Logger_Log(string message);
    }
}
