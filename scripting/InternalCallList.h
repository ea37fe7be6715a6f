#pragma once
// Every internal call of ScriptCore.InternalCalls, declared once. From this list the engine gives each
// call a stand-in (InternalCallCatalogue.cpp), then registers the family's C++ function under the same
// name, and the build writes the C# declarations (InternalCalls.cs in the build tree, compiled into
// ScriptCore.dll). Macros only and no includes: the build's generator reads it too.
//
// VESK_CALL_FAMILIES lists the families in the order of the C# class, each with the comment that heads
// its section. A family's calls are VESK_CALLS_<family>(X), one X(name, kind, result, (parameters)):
//   name        the C# method, and the C++ function of that name in the family's source file, which
//               registers the family with VESK_DEFINE_CALL_FAMILY(<family>) (InternalCallSupport.h);
//   kind        Plain: the call leaves the runtime's managed state, so it may block, do I/O, write a
//               stream or run managed code again; Quick: it stays in it, several times cheaper, and
//               may do none of these (its messages are recorded and printed after it returns);
//   result, (parameters)   the C# declaration as it is written in C#. Registering the call checks it
//               against the C++ function's own types, so the two sides cannot drift apart.

#define VESK_CALL_FAMILIES(F)                                                                                \
    F(Application, "Scene and application")                                                                  \
    F(Entity, "Entity")                                                                                      \
    F(Transform, "Transform")                                                                                \
    F(Camera, "Camera")                                                                                      \
    F(Input, "Input (GLFW codes; see Input.cs for named constants)")                                         \
    F(Rigidbody, "Rigid bodies")                                                                             \
    F(Video, "Video players")                                                                                \
    F(Collider, "Colliders")                                                                                 \
    F(Audio, "Audio (paths are asset paths or identifiers as the audio system takes them; the position of "  \
             "AudioSystem_SpatialSound is not read)")                                                        \
    F(Render, "Rendering")                                                                                   \
    F(UI, "UI and text")                                                                                     \
    F(Animation, "Animation (the record is the engine's 56-byte animation state, exchanged whole)")          \
    F(StateMachine, "State machines (texts are NUL-terminated; the current-state text is valid until "       \
                    "the next call)")                                                                        \
    F(Logging, "Logging")                                                                                    \
    F(Tilemap, "Tile maps (layers by their Tiled name; cells x right, y down from the top-left cell; "       \
               "tile ids are Tiled's global ids with their flip bits)")                                      \
    F(Run, "The run (frame number, replays, the random seed, the exit status)")                              \
    F(Entities, "Entities made, found and destroyed while the scene runs")

// InternalCalls.cpp
#define VESK_CALLS_Application(X)                                                                            \
    X(ChangeScene, Plain, void, (string scenePath))                                                          \
    X(QuitGame, Plain, void, ())                                                                             \
    X(HideCursor, Plain, void, ())                                                                           \
    X(UnhideCursor, Plain, void, ())                                                                         \
    X(GetWindowWidth, Plain, int, ())                                                                        \
    X(GetWindowHeight, Plain, int, ())                                                                       \
    X(GetFPS, Quick, double, ())                                                                             \
    X(GetScriptInstance, Quick, object, (uint entity))

// InternalCalls.cpp
#define VESK_CALLS_Entity(X)                                                                                 \
    X(Entity_GetActive, Quick, bool, (uint entity))                                                          \
    X(Entity_SetActive, Plain, void, (uint entity, bool active))                                             \
    X(Entity_HasComponent, Quick, bool, (uint entity, Type componentType))                                   \
    X(Entity_FindEntityByName, Quick, uint, (string name))                                                   \
    X(Entity_FindEntityByID, Quick, uint, (int uuid))

// InternalCallsWorld.cpp
#define VESK_CALLS_Transform(X)                                                                              \
    X(TransformComponent_GetTranslation, Quick, void, (uint entity, out Vector3 translation))                \
    X(TransformComponent_SetTranslation, Quick, void, (uint entity, ref Vector3 translation))                \
    X(TransformComponent_GetRotation, Quick, void, (uint entity, out Vector3 rotation))                      \
    X(TransformComponent_SetRotation, Quick, void, (uint entity, ref Vector3 rotation))                      \
    X(TransformComponent_GetScale, Quick, void, (uint entity, out Vector3 scale))                            \
    X(TransformComponent_SetScale, Quick, void, (uint entity, ref Vector3 scale))

// InternalCallsWorld.cpp
#define VESK_CALLS_Camera(X)                                                                                 \
    X(CameraSystem_SetPosition, Quick, void, (ref Vector2 position))                                         \
    X(CameraSystem_SetZoom, Quick, void, (uint entity, float zoom))                                          \
    X(CameraSystem_SetMain, Quick, void, (uint entity))                                                      \
    X(CameraSystem_SetActive, Quick, void, (uint entity))                                                    \
    X(CameraSystem_Disable, Quick, void, (uint entity))                                                      \
    X(CameraSystem_SetBloom, Quick, void, (float intensity))

// InternalCallsInput.cpp
#define VESK_CALLS_Input(X)                                                                                  \
    X(Input_GetMouseX, Quick, void, (out float x))                                                           \
    X(Input_GetMouseY, Quick, void, (out float y))                                                           \
    X(Input_IsKeyDown, Quick, bool, (int key))                                                               \
    X(Input_IsKeyPressed, Quick, bool, (int key))                                                            \
    X(Input_GetMouseDown, Quick, bool, (int button))                                                         \
    X(Input_GetMouseHold, Quick, bool, (int button))                                                         \
    X(Input_GetGamepadLeftStick, Quick, int, (out Vector2 stick))                                            \
    X(Input_IsGamepadButtonDown, Quick, bool, (int button))                                                  \
    X(Input_IsGamepadButtonPressed, Quick, bool, (int button))                                               \
    X(Input_IsGamepadConnected, Quick, bool, ())                                                             \
    X(Input_GetAnyKeyDown, Quick, bool, ())

// InternalCallsPhysics.cpp
#define VESK_CALLS_Rigidbody(X)                                                                              \
    X(Rigidbody2DComponent_GetRBPosition, Quick, void, (uint entity, out Vector2 position))                  \
    X(Rigidbody2DComponent_SetRBPosition, Quick, void, (uint entity, Vector2 position))                      \
    X(Rigidbody2DComponent_GetRBVelocity, Quick, void, (uint entity, out Vector2 velocity))                  \
    X(Rigidbody2DComponent_SetRBVelocity, Quick, void, (uint entity, Vector2 velocity))                      \
    X(Rigidbody2DComponent_GetRBMass, Quick, float, (uint entity))                                           \
    X(Rigidbody2DComponent_SetRBMass, Quick, void, (uint entity, float mass))                                \
    X(Rigidbody2DComponent_GetRBDrag, Quick, float, (uint entity))                                           \
    X(Rigidbody2DComponent_SetRBDrag, Quick, void, (uint entity, float drag))                                \
    X(Rigidbody2DComponent_GetRBGravityScale, Quick, float, (uint entity))                                   \
    X(Rigidbody2DComponent_SetGravityScale, Quick, void, (uint entity, float scale))                         \
    X(Rigidbody2DComponent_IsRBStatic, Quick, bool, (uint entity))                                           \
    X(Rigidbody2DComponent_SetRBStatic, Quick, void, (uint entity, bool isStatic))                           \
    X(Rigidbody2DComponent_IsRBKinematic, Quick, bool, (uint entity))                                        \
    X(Rigidbody2DComponent_SetRBKinematic, Quick, void, (uint entity, bool kinematic))                       \
    X(Rigidbody2DComponent_AddImpulseForce, Quick, ulong, (uint entity, Vector2 direction, float magnitude)) \
    X(Rigidbody2DComponent_AddForceOverTime, Quick, ulong,                                                   \
      (uint entity, Vector2 direction, float magnitude, float duration))                                     \
    X(Rigidbody2DComponent_AddAlwaysActiveForce, Quick, ulong,                                               \
      (uint entity, ulong id, Vector2 direction, float magnitude))                                           \
    X(Rigidbody2DComponent_AddForeverImpulseForce, Quick, ulong,                                             \
      (uint entity, Vector2 direction, float magnitude, bool active, ulong id))                              \
    X(Rigidbody2DComponent_ActivateForce, Quick, void, (uint entity, ulong id, bool active))

// InternalCallsVideo.cpp
#define VESK_CALLS_Video(X)                                                                                  \
    X(VideoPlayerComponent_GetIsPlaying, Plain, void, (uint entity, out bool isPlaying))                     \
    X(VideoPlayerComponent_SetIsPlaying, Plain, void, (uint entity, ref bool isPlaying))                     \
    X(VideoPlayerComponent_Play, Plain, void, (uint entity))                                                 \
    X(VideoPlayerComponent_Stop, Plain, void, (uint entity))

// InternalCallsPhysics.cpp
#define VESK_CALLS_Collider(X)                                                                               \
    X(AABBColliderComponent_GetBounciness, Quick, float, (uint entity))                                      \
    X(AABBColliderComponent_SetBounciness, Quick, void, (uint entity, float bounciness))                     \
    X(AABBColliderComponent_GetMin, Quick, void, (uint entity, out Vector2 min))                             \
    X(AABBColliderComponent_SetMin, Quick, void, (uint entity, Vector2 min))                                 \
    X(AABBColliderComponent_GetMax, Quick, void, (uint entity, out Vector2 max))                             \
    X(AABBColliderComponent_SetMax, Quick, void, (uint entity, Vector2 max))                                 \
    X(AABBColliderComponent_GetSizeX, Quick, float, (uint entity))                                           \
    X(AABBColliderComponent_GetSizeY, Quick, float, (uint entity))                                           \
    X(AABBColliderComponent_GetIsTrigger, Quick, bool, (uint entity))                                        \
    X(AABBColliderComponent_SetIsTrigger, Quick, void, (uint entity, bool isTrigger))

// InternalCallsAudio.cpp
#define VESK_CALLS_Audio(X)                                                                                  \
    X(AudioSystem_PlaySound, Plain, void, (uint entity, string path, float volume, bool loop))               \
    X(AudioSystem_SpatialSound, Plain, void, (uint entity, string path, ref Vector3 position, float volume)) \
    X(AudioSystem_StopSound, Plain, void, (string path))                                                     \
    X(AudioSystem_SetListener, Plain, void,                                                                  \
      (ref Vector3 position, ref Vector3 velocity, ref Vector3 forward, ref Vector3 up))                     \
    X(AudioSystem_UpdateSound, Plain, void, (uint entity, string path, float volume))                        \
    X(AudioSystem_ClipIsPlaying, Plain, bool, (string path))                                                 \
    X(AudioSystem_SetPanning, Plain, void, (uint entity, string path, float pan))                            \
    X(AudioSystem_PlaySoundWithPanning, Plain, void,                                                         \
      (uint entity, string path, float volume, bool loop, bool extra))                                       \
    X(AudioSystem_DuckAllExcept, Plain, void, (uint entity, string path, float volume))                      \
    X(AudioSystem_RestoreAllVolumes, Plain, void, ())                                                        \
    X(AudioSystem_SetGlobalVolume, Plain, void, (float volume))                                              \
    X(AudioSystem_StopClip, Plain, void, (uint entity, string path))                                         \
    X(AudioSystem_ResumeAll, Plain, void, ())                                                                \
    X(AudioSystem_PauseAll, Plain, void, ())                                                                 \
    X(AudioSystem_StopAll, Plain, void, ())

// InternalCallsWorld.cpp
#define VESK_CALLS_Render(X)                                                                                 \
    X(RenderSystem_SetVisibility, Quick, void, (uint entity, bool visible))                                  \
    X(RenderSystem_SetDebugMode, Quick, void, (bool showColliders))                                          \
    X(RenderSystem_SetTextureToEntity, Plain, void, (uint entity, string textureId))                         \
    X(RenderSystem_GetClickedEntity, Plain, uint, (int renderTarget))

// InternalCallsUI.cpp. Showing glyphs may rebuild the text batch; nothing here blocks or calls back
// into managed code, so every call is quick.
#define VESK_CALLS_UI(X)                                                                                     \
    X(UISystem_SetPosition, Quick, void, (uint entity, ref Vector3 position))                                \
    X(UISystem_SetScale, Quick, void, (uint entity, Vector2 scale))                                          \
    X(UISystem_SetSize, Quick, void, (uint entity, Vector2 size))                                            \
    X(UISystem_SetText, Quick, void, (uint entity, string text))                                             \
    X(UISystem_SetFont, Quick, void, (uint entity, string fontId))                                           \
    X(UISystem_SetColor, Quick, void, (uint entity, ref Vector3 color))                                      \
    X(UISystem_SetVisibility, Quick, void, (uint entity, bool visible))                                      \
    X(UISystem_SetCenterAlignment, Quick, void, (uint entity, bool centered))

// InternalCallsAnimation.cpp
#define VESK_CALLS_Animation(X)                                                                              \
    X(AnimationSystem_SetAnimation, Quick, void, (uint entity, ref AnimationData animation))                 \
    X(AnimationSystem_PlayAnimation, Quick, void,                                                            \
      (uint entity, bool restart, bool setModes, bool playOnce, bool isLooping))                             \
    X(AnimationSystem_PauseAnimation, Quick, void, (uint entity, bool restart))                              \
    X(AnimationComponent_GetData, Quick, void, (uint entity, out AnimationData animation))

// InternalCallsStateMachine.cpp
#define VESK_CALLS_StateMachine(X)                                                                           \
    X(StateMachineComponent_Create, Plain, bool, (uint entity))                                              \
    X(StateMachineComponent_AddState, Plain, void, (uint entity, IntPtr stateName))                          \
    X(StateMachineComponent_AddTransition, Plain, void, (uint entity, IntPtr from, IntPtr to))               \
    X(StateMachineComponent_TriggerTransition, Plain, void, (uint entity, IntPtr stateName))                 \
    X(StateMachineComponent_GetCurrentState, Plain, IntPtr, (uint entity))                                   \
    X(StateMachineComponent_AddScriptState, Plain, bool, (uint entity, object state, string stateName))      \
    X(StateMachineComponent_AddConditionalTransition, Plain, void,                                           \
      (uint entity, IntPtr from, IntPtr to, object condition, string binding))                               \
    X(StateMachineComponent_GetPreviousState, Plain, IntPtr, (uint entity))                                  \
    X(StateMachineComponent_GetTimeInState, Quick, float, (uint entity))                                     \
    X(StateMachineComponent_UpdateHere, Plain, void, (uint entity, float seconds))                           \
    X(StateMachineComponent_Fire, Plain, void, (uint entity, int transition))                                \
    X(StateMachineComponent_ReportException, Plain, void,                                                    \
      (uint entity, object exception, string className, string method))

// InternalCalls.cpp
#define VESK_CALLS_Logging(X) X(Logger_Log, Plain, void, (string message))

// InternalCallsTilemap.cpp. SetTile redraws a chunk and may remake the layer's colliders; the
// property calls make managed strings.
#define VESK_CALLS_Tilemap(X)                                                                                \
    X(Tilemap_GetTile, Quick, uint, (uint entity, string layer, int x, int y))                               \
    X(Tilemap_SetTile, Plain, bool, (uint entity, string layer, int x, int y, uint tileId))                  \
    X(Tilemap_WorldToCell, Quick, bool, (uint entity, Vector2 world, out Vector2 cell))                      \
    X(Tilemap_CellToWorld, Quick, bool, (uint entity, int x, int y, out Vector2 world))                      \
    X(Tilemap_GetMapProperty, Plain, object, (uint entity, string name))                                     \
    X(Tilemap_GetTileProperty, Plain, object, (uint entity, uint tileId, string name))

// InternalCallsRun.cpp
#define VESK_CALLS_Run(X)                                                                                    \
    X(Game_GetFrame, Quick, ulong, ())                                                                       \
    X(Game_IsReplay, Quick, bool, ())                                                                        \
    X(Game_GetRandomSeed, Quick, int, ())                                                                    \
    X(QuitGameWithStatus, Plain, void, (int status))

// InternalCallsEntities.cpp. Creating, adding and instantiating make records, meshes and script objects
// (instantiating runs OnInit), so those calls are plain; the others only read or mark.
#define VESK_CALLS_Entities(X)                                                                               \
    X(Entity_Create, Plain, uint, (string name, uint parent))                                                \
    X(Entity_Destroy, Quick, bool, (uint entity))                                                            \
    X(Entity_IsAlive, Quick, bool, (uint entity))                                                            \
    X(Entity_GetGeneration, Quick, uint, (uint entity))                                                      \
    X(Entity_IsCurrent, Quick, bool, (uint entity, uint generation))                                         \
    X(Entity_ReportStale, Quick, void, (uint entity))                                                        \
    X(Entity_AddComponent, Plain, bool, (uint entity, Type componentType))                                   \
    X(Entity_RemoveComponent, Plain, bool, (uint entity, Type componentType))                                \
    X(Entity_FindAllByName, Quick, int, (string name))                                                       \
    X(Entity_FindAllWith, Quick, int, (Type componentType))                                                  \
    X(Entity_GetChildren, Quick, int, (uint entity))                                                         \
    X(Entity_QueryResult, Quick, uint, (int index))                                                          \
    X(Entity_GetParent, Quick, uint, (uint entity))                                                          \
    X(Entity_Instantiate, Plain, uint, (string prefab, ref Vector2 position, uint parent))                   \
    X(Rigidbody2DComponent_GetSimulated, Quick, bool, (uint entity))                                         \
    X(Rigidbody2DComponent_SetSimulated, Quick, void, (uint entity, bool simulated))
