using System;
using System.Runtime.InteropServices;
using Core;

namespace ScriptCore
{
    // A view of one component of one entity. The view holds only the entity id: every read and
    // write goes to the engine at once, so a view never shows stale values.
    // The class names double as the component types Entity_HasComponent understands. The classes'
    // properties are written by the build from the component tables (ComponentProperties.cs); their
    // methods and constants are here.
    public abstract class Component
    {
        public uint EntityID { get; internal set; }

        internal static T Create<T>(uint entity) where T : Component, new()
        {
            T component = new T();
            component.EntityID = entity;
            return component;
        }
    }

    public class ScriptComponent : Component
    {
        // The script object the engine runs for this entity, or null.
        public object Instance { get { return InternalCalls.GetScriptInstance(EntityID); } }

        public T As<T>() where T : Entity { return Instance as T; }
    }

    public partial class Rigidbody2D : Component
    {
        // The id force calls return when they added nothing.
        public const ulong NoForce = ulong.MaxValue;
        // The always-active forces every body carries.
        public const ulong GravityForce = 1;
        public const ulong DragForce = ulong.MaxValue;

        // Force = magnitude * direction (not normalised), applied in the next physics step only.
        public ulong AddImpulse(Vector2 direction, float magnitude)
        {
            return InternalCalls.Rigidbody2DComponent_AddImpulseForce(EntityID, direction, magnitude);
        }

        public ulong AddForceOverTime(Vector2 direction, float magnitude, float seconds)
        {
            return InternalCalls.Rigidbody2DComponent_AddForceOverTime(EntityID, direction, magnitude, seconds);
        }

        // Applied in every step; NoForce when the id is taken.
        public ulong AddAlwaysActiveForce(ulong id, Vector2 direction, float magnitude)
        {
            return InternalCalls.Rigidbody2DComponent_AddAlwaysActiveForce(EntityID, id, direction, magnitude);
        }

        // Applied once each time it is activated and kept; id NoForce lets the engine choose one.
        public ulong AddForeverImpulse(Vector2 direction, float magnitude, bool active, ulong id = NoForce)
        {
            return InternalCalls.Rigidbody2DComponent_AddForeverImpulseForce(EntityID, direction, magnitude, active, id);
        }

        public void ActivateForce(ulong id, bool active)
        {
            InternalCalls.Rigidbody2DComponent_ActivateForce(EntityID, id, active);
        }
    }

    // The engine's sprite-sheet animation state, exchanged whole (56 bytes, this field order).
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimationData
    {
        public uint SpritesPerRow;
        public uint SpritesPerCol;
        public uint NumFrames;
        public uint StartFrame;
        public uint EndFrame;
        public uint CurrentFrame;
        public double TimePerFrame; // seconds
        public double Elapsed;      // seconds
        public float FrameWidth;
        public float FrameHeight;
        [MarshalAs(UnmanagedType.U1)] public bool PlayOnce;
        [MarshalAs(UnmanagedType.U1)] public bool IsLooping;
    }

    public class Animation : Component
    {
        // Setting replaces the whole state (frame and timer included) or adds the component.
        public AnimationData Data
        {
            get { AnimationData d; InternalCalls.AnimationComponent_GetData(EntityID, out d); return d; }
            set { InternalCalls.AnimationSystem_SetAnimation(EntityID, ref value); }
        }

        public void Play(bool restart = false, bool setModes = false, bool playOnce = false, bool isLooping = false)
        {
            InternalCalls.AnimationSystem_PlayAnimation(EntityID, restart, setModes, playOnce, isLooping);
        }

        public void Pause(bool restart = false)
        {
            InternalCalls.AnimationSystem_PauseAnimation(EntityID, restart);
        }
    }

    // A screen-space element, and the text box on it.
    public class UI : Component
    {
        public void SetPosition(Vector3 position) { InternalCalls.UISystem_SetPosition(EntityID, ref position); }
        public void SetScale(Vector2 scale) { InternalCalls.UISystem_SetScale(EntityID, scale); }
        public void SetSize(Vector2 size) { InternalCalls.UISystem_SetSize(EntityID, size); }
        public void SetVisible(bool visible) { InternalCalls.UISystem_SetVisibility(EntityID, visible); }

        // The text calls act only when the entity also has a text box.
        public void SetText(string text) { InternalCalls.UISystem_SetText(EntityID, text); }
        public void SetFont(string fontId) { InternalCalls.UISystem_SetFont(EntityID, fontId); }
        public void SetColor(Vector3 rgb) { InternalCalls.UISystem_SetColor(EntityID, ref rgb); }
        public void SetCenterAligned(bool centered) { InternalCalls.UISystem_SetCenterAlignment(EntityID, centered); }
    }

    public class Renderer : Component
    {
        public void SetVisible(bool visible) { InternalCalls.RenderSystem_SetVisibility(EntityID, visible); }
        // Takes effect only when the identifier names a texture.
        public void SetTexture(string textureId) { InternalCalls.RenderSystem_SetTextureToEntity(EntityID, textureId); }

        public static void ShowColliders(bool show) { InternalCalls.RenderSystem_SetDebugMode(show); }

        // The entity under the cursor in a picking render target; NoEntity when the index is out of range.
        public static uint GetClickedEntity(int renderTarget) { return InternalCalls.RenderSystem_GetClickedEntity(renderTarget); }
        public const uint NoEntity = uint.MaxValue;
        // What picking reads where no entity was drawn.
        public const uint NothingPicked = 0xFFFFFF;
    }

    public class Camera : Component
    {
        // Makes this camera the one the frame is seen through, then zooms it.
        public void SetZoom(float zoom) { InternalCalls.CameraSystem_SetZoom(EntityID, zoom); }
        // The camera the engine falls back to.
        public void MakeDefault() { InternalCalls.CameraSystem_SetMain(EntityID); }
        public void Activate() { InternalCalls.CameraSystem_SetActive(EntityID); }
        // Back to the default camera when this one is in use.
        public void Disable() { InternalCalls.CameraSystem_Disable(EntityID); }

        // The built-in camera used when no camera entity is in use.
        public static void SetBuiltInPosition(Vector2 position) { InternalCalls.CameraSystem_SetPosition(ref position); }
        // Bloom of the camera in use.
        public static void SetBloom(float intensity) { InternalCalls.CameraSystem_SetBloom(intensity); }
    }

    // A Tiled map the entity shows. Layers are named as in Tiled ("group/layer" inside a group);
    // cells count x to the right and y down from the map's top-left cell; tile ids are Tiled's
    // global ids (the tileset's first id plus the tile's number), flip bits included.
    public class Tilemap : Component
    {
        public const uint FlipHorizontal = 0x80000000u;
        public const uint FlipVertical = 0x40000000u;
        public const uint FlipDiagonal = 0x20000000u;

        // 0 for an empty cell.
        public uint GetTile(string layer, int x, int y) { return InternalCalls.Tilemap_GetTile(EntityID, layer, x, y); }
        // Redraws the cell and remakes the layer's colliders; 0 empties the cell. False when the
        // layer or the tile id is unknown.
        public bool SetTile(string layer, int x, int y, uint tileId) { return InternalCalls.Tilemap_SetTile(EntityID, layer, x, y, tileId); }
        public bool WorldToCell(Vector2 world, out int x, out int y)
        {
            Vector2 cell;
            bool found = InternalCalls.Tilemap_WorldToCell(EntityID, world, out cell);
            x = (int)cell.X;
            y = (int)cell.Y;
            return found;
        }
        // The world position of a cell's centre.
        public Vector2 CellToWorld(int x, int y)
        {
            Vector2 world;
            InternalCalls.Tilemap_CellToWorld(EntityID, x, y, out world);
            return world;
        }
        // A custom property as text ("true"/"false" for a bool), null when there is none.
        public string GetProperty(string name) { return InternalCalls.Tilemap_GetMapProperty(EntityID, name) as string; }
        public string GetTileProperty(uint tileId, string name) { return InternalCalls.Tilemap_GetTileProperty(EntityID, tileId, name) as string; }
    }

    public partial class VideoPlayer : Component
    {
        public void Play() { InternalCalls.VideoPlayerComponent_Play(EntityID); }
        public void Stop() { InternalCalls.VideoPlayerComponent_Stop(EntityID); }
    }

    // The entity's state machine (not a component type Entity_HasComponent knows). An entity has
    // none until Create (or Entity.AddStateMachine) gives it one, or its scene file's "StateMachine"
    // does; the machine then lives as long as its entity stays in the scene, and through script
    // reloads. States are C# State objects (AddState(new Chasing()), AddState<Chasing>()) or the
    // built-in ones by name ("Idle", "Move"); the first AddState(string) on an empty machine adds
    // "Idle" whatever name it is given. Machines start before OnInit runs, so one set up in OnInit
    // has no current state until ChangeState.
    public class StateMachine
    {
        public readonly uint EntityID;

        public StateMachine(uint entity) { EntityID = entity; }

        // Gives the entity a machine (an empty one, unless it has one already); null when there is no such entity.
        public static StateMachine Create(uint entity)
        {
            return InternalCalls.StateMachineComponent_Create(entity) ? new StateMachine(entity) : null;
        }

        public void AddState(string name) { WithText(name, p => InternalCalls.StateMachineComponent_AddState(EntityID, p)); }

        public void AddTransition(string from, string to)
        {
            IntPtr a = Marshal.StringToHGlobalAnsi(from);
            IntPtr b = Marshal.StringToHGlobalAnsi(to);
            try { InternalCalls.StateMachineComponent_AddTransition(EntityID, a, b); }
            finally { Marshal.FreeHGlobal(a); Marshal.FreeHGlobal(b); }
        }

        // Asked for by a C# state of this machine inside its OnEnter, OnUpdate or OnExit, the change
        // is made when that method has returned.
        public void ChangeState(string name)
        {
            if (MachinePass.updating == EntityID)
            {
                MachinePass.requested = name;
                return;
            }
            WithText(name, p => InternalCalls.StateMachineComponent_TriggerTransition(EntityID, p));
        }

        // "None" when the machine has no state.
        public string CurrentState
        {
            get { return Marshal.PtrToStringAnsi(InternalCalls.StateMachineComponent_GetCurrentState(EntityID)); }
        }

        // Adds the state, filed under its Name (replacing a state of that name), even to an empty
        // machine; false when it cannot be added (it serves another machine already).
        public bool AddState(State state)
        {
            if (state == null) return false;
            return InternalCalls.StateMachineComponent_AddScriptState(EntityID, state, state.Name);
        }

        // A new T for this machine, added; null when it could not be added.
        public T AddState<T>() where T : State, new()
        {
            T state = new T();
            return AddState(state) ? state : null;
        }

        // Fires from `from` to `to` on an update in which the condition returns true; a state's
        // transitions are tried in the order they were added and the first that holds wins. A
        // condition that throws is reported and counts as false; a null one never fires.
        public void AddTransition(string from, string to, Func<bool> condition)
        {
            IntPtr a = Marshal.StringToHGlobalAnsi(from);
            IntPtr b = Marshal.StringToHGlobalAnsi(to);
            try { InternalCalls.StateMachineComponent_AddConditionalTransition(EntityID, a, b, condition, Describe(condition)); }
            finally { Marshal.FreeHGlobal(a); Marshal.FreeHGlobal(b); }
        }

        // What a condition is bound to, for a reload to bind the new code's method again: a named
        // method of a state, of a script object, or a static one; "" otherwise. A lambda's method has
        // a name the compiler numbers, which an edit elsewhere can give to another lambda.
        static string Describe(Func<bool> condition)
        {
            if (condition == null) return "";
            object target = condition.Target;
            string method = condition.Method.Name;
            if (method.StartsWith("<")) return "";
            if (target == null) return "static\n" + condition.Method.DeclaringType.FullName + "\n" + method;
            State state = target as State;
            if (state != null) return "state\n" + state.OwnerID + "\n" + state.Name + "\n" + method;
            Entity scripted = target as Entity;
            if (scripted != null && InternalCalls.GetScriptInstance(scripted.ID) == target)
                return "script\n" + scripted.ID + "\n" + method;
            return "";
        }

        // The new code's Func<bool> for a method described so, or null.
        static object Rebind(object target, string typeName, string method)
        {
            if (target != null)
                return Delegate.CreateDelegate(typeof(Func<bool>), target, method, false, false);
            foreach (System.Reflection.Assembly assembly in AppDomain.CurrentDomain.GetAssemblies())
            {
                Type type = assembly.GetType(typeName, false);
                if (type != null) return Delegate.CreateDelegate(typeof(Func<bool>), type, method, false, false);
            }
            return null;
        }

        // The state the last change left; "None" before the first change.
        public string Previous
        {
            get { return Marshal.PtrToStringAnsi(InternalCalls.StateMachineComponent_GetPreviousState(EntityID)); }
        }

        // Seconds of machine updates since the current state was entered.
        public float TimeInState { get { return InternalCalls.StateMachineComponent_GetTimeInState(EntityID); } }

        static void WithText(string text, Action<IntPtr> call)
        {
            IntPtr p = Marshal.StringToHGlobalAnsi(text);
            try { call(p); }
            finally { Marshal.FreeHGlobal(p); }
        }
    }

    // Sounds by asset path or identifier.
    public static class Audio
    {
        public static void Play(uint entity, string clip, float volume = 1.0f, bool loop = false) { InternalCalls.AudioSystem_PlaySound(entity, clip, volume, loop); }
        public static void PlaySpatial(uint entity, string clip, Vector3 position, float volume = 1.0f) { InternalCalls.AudioSystem_SpatialSound(entity, clip, ref position, volume); }
        public static void PlayPanned(uint entity, string clip, float volume, bool loop, bool extra = false) { InternalCalls.AudioSystem_PlaySoundWithPanning(entity, clip, volume, loop, extra); }
        public static void Stop(string clip) { InternalCalls.AudioSystem_StopSound(clip); }
        public static void StopClip(uint entity, string clip) { InternalCalls.AudioSystem_StopClip(entity, clip); }
        public static void SetVolume(uint entity, string clip, float volume) { InternalCalls.AudioSystem_UpdateSound(entity, clip, volume); }
        public static void SetPanning(uint entity, string clip, float pan) { InternalCalls.AudioSystem_SetPanning(entity, clip, pan); }
        public static bool IsPlaying(string clip) { return InternalCalls.AudioSystem_ClipIsPlaying(clip); }
        public static void DuckAllExcept(uint entity, string clip, float volume) { InternalCalls.AudioSystem_DuckAllExcept(entity, clip, volume); }
        public static void RestoreAllVolumes() { InternalCalls.AudioSystem_RestoreAllVolumes(); }
        public static void SetGlobalVolume(float volume) { InternalCalls.AudioSystem_SetGlobalVolume(volume); }
        public static void PauseAll() { InternalCalls.AudioSystem_PauseAll(); }
        public static void ResumeAll() { InternalCalls.AudioSystem_ResumeAll(); }
        public static void StopAll() { InternalCalls.AudioSystem_StopAll(); }

        public static void SetListener(Vector3 position, Vector3 velocity, Vector3 forward, Vector3 up)
        {
            InternalCalls.AudioSystem_SetListener(ref position, ref velocity, ref forward, ref up);
        }
    }

    public static class Scene
    {
        // Replaces the running scene before it returns; the rest of this frame's update is skipped.
        // Called from a contact event, the change waits until the physics step has ended (the last
        // request of the step wins), and the frame ends there. Called while a scene starts (OnInit),
        // it is made at the start of the next frame. A file that cannot be loaded changes nothing.
        public static void Change(string scenePath) { InternalCalls.ChangeScene(scenePath); }

        // NoEntity when there is none.
        public static uint FindEntityByName(string name) { return InternalCalls.Entity_FindEntityByName(name); }
        public static uint FindEntityByUuid(int uuid) { return InternalCalls.Entity_FindEntityByID(uuid); }
        public const uint NoEntity = uint.MaxValue;
    }

    public static class Application
    {
        public static void Quit() { InternalCalls.QuitGame(); }
        // Ends the game after this frame; the engine exits with `status`.
        public static void Quit(int status) { InternalCalls.QuitGameWithStatus(status); }
        public static void HideCursor() { InternalCalls.HideCursor(); }
        public static void ShowCursor() { InternalCalls.UnhideCursor(); }
        public static int WindowWidth { get { return InternalCalls.GetWindowWidth(); } }
        public static int WindowHeight { get { return InternalCalls.GetWindowHeight(); } }
        // Frames of the last whole second; 0 during the first second.
        public static double FramesPerSecond { get { return InternalCalls.GetFPS(); } }
    }

    public static class Log
    {
        public static void Write(string message) { InternalCalls.Logger_Log(message); }
    }
}
