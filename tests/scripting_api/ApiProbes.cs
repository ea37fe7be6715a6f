// Scripts that drive the engine API from managed code, the way game scripts do. The native test
// presets their public fields, runs OnInit / OnUpdate through the script host and checks both the
// engine state and the values the scripts recorded.
using System;
using Core;
using ScriptCore;

namespace Probes
{
    // Not an engine component type: Entity_HasComponent must refuse it even on an entity with a Name.
    public class Name { }

    public class ApplicationProbe : Entity
    {
        public int width;
        public int height;
        public double fps = -1;
        public bool instanceIsSelf;
        public bool otherInstanceIsNull;
        public uint unscripted;

        void OnInit()
        {
            width = Application.WindowWidth;
            height = Application.WindowHeight;
            fps = Application.FramesPerSecond;
            instanceIsSelf = ReferenceEquals(InternalCalls.GetScriptInstance(ID), this);
            otherInstanceIsNull = InternalCalls.GetScriptInstance(unscripted) == null;
            Application.HideCursor();
            Log.Write("greetings from a script, \u00e9t\u00e9");
        }

        void OnUpdate(float seconds)
        {
            Application.ShowCursor();
            Application.Quit();
        }
    }

    public class EntityProbe : Entity
    {
        public uint other;
        public int otherUuid;
        public uint byName = 7;
        public uint byEmptyName = 7;
        public uint byMissingName = 7;
        public uint byUuid = 7;
        public uint byMissingUuid = 7;
        public bool hasTransform;
        public bool hasBody;
        public bool otherHasBody;
        public bool hasName = true;
        public bool hasString = true;
        public bool otherActiveBefore;
        public bool otherActiveAfter = true;
        public ulong forceOnBodyless;
        public float massOfBodyless = 7;

        void OnInit()
        {
            byName = Scene.FindEntityByName("Target");
            byEmptyName = Scene.FindEntityByName("");
            byMissingName = Scene.FindEntityByName("Nobody");
            byUuid = Scene.FindEntityByUuid(otherUuid);
            byMissingUuid = Scene.FindEntityByUuid(-5);
            hasTransform = HasComponent<Transform>();
            hasBody = HasComponent<Rigidbody2D>();
            otherHasBody = new Entity(other).HasComponent<Rigidbody2D>();
            hasName = InternalCalls.Entity_HasComponent(ID, typeof(Name));
            hasString = InternalCalls.Entity_HasComponent(ID, typeof(string));
            Entity target = new Entity(other);
            otherActiveBefore = target.Active;
            target.Active = false;
            otherActiveAfter = target.Active;
            forceOnBodyless = InternalCalls.Rigidbody2DComponent_AddImpulseForce(ID, new Vector2(1, 0), 1);
            massOfBodyless = InternalCalls.Rigidbody2DComponent_GetRBMass(ID);
        }
    }

    public class TransformProbe : Entity
    {
        public Vector3 readPosition;
        public Vector3 readRotation;
        public Vector3 readScale;
        public Vector3 newPosition;
        public Vector3 newRotation;
        public Vector3 newScale;

        void OnInit()
        {
            Transform t = GetComponent<Transform>();
            readPosition = t.Translation;
            readRotation = t.Rotation;
            readScale = t.Scale;
            t.Translation = newPosition;
            t.Rotation = newRotation;
            t.Scale = newScale;
        }
    }

    // One camera action per update, chosen by step, so the test can look at the engine in between.
    public class CameraProbe : Entity
    {
        public int step;
        public uint first;
        public uint second;
        public float zoom;
        public float bloom;
        public Vector2 builtInPosition;

        void OnUpdate(float seconds)
        {
            Camera a = new Entity(first).GetComponent<Camera>();
            Camera b = new Entity(second).GetComponent<Camera>();
            switch (step)
            {
                case 0: b.Activate(); break;
                case 1: a.Disable(); break;           // not the camera in use: nothing happens
                case 2: a.SetZoom(zoom); break;       // makes a the camera in use, then zooms it
                case 3: Camera.SetBloom(bloom); break;
                case 4: b.MakeDefault(); break;
                case 5: a.Disable(); break;           // back to the default camera, b
                case 6: Camera.SetBuiltInPosition(builtInPosition); break;
                case 7: InternalCalls.CameraSystem_SetZoom(ID, zoom * 2); break; // no Camera here: zooms the one in use
                case 8: InternalCalls.CameraSystem_SetActive(ID); break;         // no Camera here: refused
            }
        }
    }

    public class InputProbe : Entity
    {
        public int key;
        public bool keyDown;
        public bool keyPressed;
        public bool mousePressed;
        public bool mouseHeld;
        public float mouseX;
        public float mouseY;
        public bool gamepadConnected = true;
        public bool gamepadButtonDown = true;
        public bool gamepadButtonPressed = true;
        public Vector2 stick = new Vector2(9, 9);
        public int stickResult = 9;
        public bool anyKey;

        void OnUpdate(float seconds)
        {
            keyDown = Input.IsKeyDown(key);
            keyPressed = Input.IsKeyPressed(key);
            mousePressed = Input.IsMouseButtonPressed(MouseButton.Left);
            mouseHeld = Input.IsMouseButtonDown(MouseButton.Left);
            mouseX = Input.MouseX;
            mouseY = Input.MouseY;
            gamepadConnected = Input.IsGamepadConnected;
            gamepadButtonDown = Input.IsGamepadButtonDown(GamepadButton.A);
            gamepadButtonPressed = Input.IsGamepadButtonPressed(GamepadButton.A);
            stickResult = InternalCalls.Input_GetGamepadLeftStick(out stick);
            anyKey = Input.AnyKeyDown;
        }
    }

    public class BodyProbe : Entity
    {
        public Vector2 position;
        public Vector2 velocity;
        public float mass;
        public float drag;
        public float gravity;
        public bool isStatic;
        public bool isKinematic;
        public Vector2 moveTo;

        public ulong impulseId;
        public ulong overTimeId;
        public ulong gravityAgainId;
        public ulong alwaysId;
        public ulong foreverId;
        public ulong foreverAgainId;
        public ulong foreverAutoId;

        void OnInit()
        {
            Rigidbody2D body = GetComponent<Rigidbody2D>();
            position = body.Position;
            velocity = body.Velocity;
            mass = body.Mass;
            drag = body.Drag;
            gravity = body.GravityScale;
            isStatic = body.IsStatic;
            isKinematic = body.IsKinematic;

            body.Velocity = new Vector2(3, -4);
            body.Mass = 2.5f;
            body.Drag = 0.25f;
            body.GravityScale = 0.5f;
            body.IsStatic = true;
            body.IsKinematic = true;
            body.Position = moveTo;

            Vector2 right = new Vector2(1, 0);
            impulseId = body.AddImpulse(right, 10);
            overTimeId = body.AddForceOverTime(right, 5, 0.5f);
            gravityAgainId = body.AddAlwaysActiveForce(Rigidbody2D.GravityForce, right, 1);
            alwaysId = body.AddAlwaysActiveForce(77, right, 3);
            foreverId = body.AddForeverImpulse(right, 2, false, 42);
            foreverAgainId = body.AddForeverImpulse(right, 2, false, 42);
            foreverAutoId = body.AddForeverImpulse(right, 2, true);
            body.ActivateForce(42, true);
            body.ActivateForce(4242, true);
        }
    }

    public class ColliderProbe : Entity
    {
        public float bounciness;
        public Vector2 min;
        public Vector2 max;
        public float sizeX;
        public float sizeY;
        public bool isTrigger = true;

        void OnInit()
        {
            AABBCollider2D box = GetComponent<AABBCollider2D>();
            bounciness = box.Bounciness;
            min = box.Min;
            max = box.Max;
            sizeX = box.SizeX;
            sizeY = box.SizeY;
            isTrigger = box.IsTrigger;

            box.Bounciness = 0.75f;
            box.Min = new Vector2(-1, -2);
            box.Max = new Vector2(30, 40);
            box.IsTrigger = true;
        }
    }

    public class RenderProbe : Entity
    {
        public int step;
        public uint target;
        public uint unmade;
        public uint clickedOutOfRange = 7;
        public uint clickedNegative = 7;

        void OnUpdate(float seconds)
        {
            Renderer renderer = new Entity(target).GetComponent<Renderer>();
            switch (step)
            {
                case 0: renderer.SetVisible(false); break;
                case 1: renderer.SetVisible(true); break;
                case 2: new Entity(target).Active = false; break;
                case 3: Renderer.ShowColliders(true); break;
                case 4: renderer.SetTexture("no-such-texture"); break;
                case 5: renderer.SetTexture("probe-red-texture"); break;
                case 7:
                    new Entity(unmade).Active = false;
                    InternalCalls.RenderSystem_SetVisibility(unmade, false);
                    break;
                case 6:
                    clickedOutOfRange = Renderer.GetClickedEntity(13);
                    clickedNegative = Renderer.GetClickedEntity(-1);
                    break;
            }
        }
    }
}

namespace Probes
{
    // Scene change from OnUpdate: the new scene must be running before ChangeScene returns, and no
    // later script of the old scene may update in that frame.
    public class SceneChanger : Entity
    {
        public static int arrivalsSeenOnReturn = -1;

        void OnUpdate(float seconds)
        {
            Scene.Change("../Assets/Scenes/Arrival.scene");
            arrivalsSeenOnReturn = SceneArrival.inits;
        }
    }

    public class ThrowingSceneChanger : Entity
    {
        void OnUpdate(float seconds)
        {
            Scene.Change("../Assets/Scenes/Arrival.scene");
            throw new System.InvalidOperationException("thrown after the change");
        }
    }

    // Asks for another scene while its own scene ends: the engine refuses, and the scene that was
    // asked for first is the one that starts.
    public class ExitSceneChanger : Entity
    {
        void OnExit()
        {
            Scene.Change("../Assets/Scenes/Departure.scene");
        }
    }

    public class UpdateCounter : Entity
    {
        public static int updates;

        void OnUpdate(float seconds) { updates++; }
    }

    public class SceneArrival : Entity
    {
        public static int inits;

        public int initsAtInit;
        public int seenOnReturn = -1;
        public int laterUpdates = -1;

        void OnInit()
        {
            inits++;
            initsAtInit = inits;
        }

        void OnUpdate(float seconds)
        {
            seenOnReturn = SceneChanger.arrivalsSeenOnReturn;
            laterUpdates = UpdateCounter.updates;
        }
    }
}

namespace Probes
{
    public class UIProbe : Entity
    {
        public int step;
        public uint element;
        public uint bareText;

        void OnUpdate(float seconds)
        {
            UI ui = new Entity(element).GetComponent<UI>();
            switch (step)
            {
                case 0: ui.SetPosition(new Vector3(0.1f, 0.2f, -0.5f)); break;
                case 1: ui.SetScale(new Vector2(2, 3)); break;
                case 2: ui.SetSize(new Vector2(0.4f, 0.05f)); break;
                case 3: ui.SetText("Coins: 3 \u2605"); break;
                case 4: ui.SetFont("some-font"); break;
                case 5: ui.SetColor(new Vector3(0.25f, 0.5f, 1)); break;
                case 6: ui.SetCenterAligned(true); break;
                case 7:
                    InternalCalls.UISystem_SetText(bareText, "ignored");
                    InternalCalls.UISystem_SetCenterAlignment(bareText, true);
                    break;
            }
        }
    }

    public class AnimationProbe : Entity
    {
        public uint animated;
        public uint plain;
        public uint readFrame;
        public double readElapsed;
        public bool readLooping;

        void OnInit()
        {
            AnimationData data = new Entity(animated).GetComponent<Animation>().Data;
            readFrame = data.CurrentFrame;
            readElapsed = data.Elapsed;
            readLooping = data.IsLooping;

            data.CurrentFrame = 9;
            data.Elapsed = 0.125;
            data.FrameWidth = 0.5f;
            data.PlayOnce = true;
            new Entity(animated).GetComponent<Animation>().Data = data;

            AnimationData fresh = new AnimationData();
            fresh.SpritesPerRow = 4;
            fresh.NumFrames = 8;
            fresh.TimePerFrame = 0.25;
            fresh.IsLooping = true;
            InternalCalls.AnimationSystem_SetAnimation(plain, ref fresh);
        }
    }
}

namespace Probes
{
    // Scene change from a contact event, in the middle of a physics step.
    public class TriggerSceneChanger : Entity
    {
        public static int triggers;

        protected override void OnTriggerEnter(Entity other)
        {
            triggers++;
            Scene.Change("../Assets/Scenes/AfterTrigger.scene");
        }
    }
}

namespace Probes
{
    // Every video call on a player, in the order a script pauses and resumes it, and on an entity without one.
    public class VideoProbe : Entity
    {
        public uint player;
        public uint plain;
        public bool atStart = true;
        public bool afterSetTrue;
        public bool afterSetFalse = true;
        public bool afterPlay;
        public bool afterStop = true;
        public bool plainPlaying = true;

        void OnInit()
        {
            VideoPlayer video = new Entity(player).GetComponent<VideoPlayer>();
            atStart = video.IsPlaying;
            video.IsPlaying = true;
            afterSetTrue = video.IsPlaying;
            video.IsPlaying = false;
            afterSetFalse = video.IsPlaying;
            video.Play();
            afterPlay = video.IsPlaying;
            video.Stop();
            afterStop = video.IsPlaying;

            InternalCalls.VideoPlayerComponent_Play(plain);
            InternalCalls.VideoPlayerComponent_GetIsPlaying(plain, out plainPlaying);
        }
    }
}

namespace Probes
{
    // Scene change from OnInit, in the middle of a scene start.
    public class InitSceneChanger : Entity
    {
        void OnInit() { Scene.Change("../Assets/Scenes/Arrival.scene"); }
    }
}

namespace Probes
{
    // Every family called with the id that names no entity: nothing may break, and every answer is "nothing".
    public class NoEntityProbe : Entity
    {
        public bool active = true;
        public bool hasTransform = true;
        public Vector3 translation = new Vector3(9, 9, 9);
        public Vector2 bodyPosition = new Vector2(9, 9);
        public float mass = 9;
        public ulong force;
        public bool trigger = true;
        public bool instanceIsNull;
        public uint frame = 9;
        public bool finished;

        void OnUpdate(float seconds)
        {
            const uint none = InvalidID;
            active = InternalCalls.Entity_GetActive(none);
            InternalCalls.Entity_SetActive(none, false);
            hasTransform = InternalCalls.Entity_HasComponent(none, typeof(Transform));
            InternalCalls.TransformComponent_GetTranslation(none, out translation);
            Vector3 v = new Vector3(1, 2, 3);
            InternalCalls.TransformComponent_SetTranslation(none, ref v);
            InternalCalls.TransformComponent_SetScale(none, ref v);
            InternalCalls.CameraSystem_SetActive(none);
            InternalCalls.CameraSystem_SetMain(none);
            InternalCalls.CameraSystem_SetZoom(none, 2);
            InternalCalls.CameraSystem_Disable(none);
            InternalCalls.Rigidbody2DComponent_GetRBPosition(none, out bodyPosition);
            InternalCalls.Rigidbody2DComponent_SetRBPosition(none, Vector2.One);
            mass = InternalCalls.Rigidbody2DComponent_GetRBMass(none);
            force = InternalCalls.Rigidbody2DComponent_AddForceOverTime(none, Vector2.One, 1, 1);
            InternalCalls.Rigidbody2DComponent_ActivateForce(none, 1, true);
            trigger = InternalCalls.AABBColliderComponent_GetIsTrigger(none);
            InternalCalls.AABBColliderComponent_SetMax(none, Vector2.One);
            InternalCalls.RenderSystem_SetVisibility(none, false);
            InternalCalls.RenderSystem_SetTextureToEntity(none, "probe-red-texture");
            InternalCalls.UISystem_SetPosition(none, ref v);
            InternalCalls.UISystem_SetText(none, "text");
            InternalCalls.UISystem_SetCenterAlignment(none, true);
            AnimationData data = new AnimationData();
            data.CurrentFrame = 3;
            InternalCalls.AnimationSystem_SetAnimation(none, ref data);
            InternalCalls.AnimationComponent_GetData(none, out data);
            frame = data.CurrentFrame;
            instanceIsNull = InternalCalls.GetScriptInstance(none) == null;
            finished = true;
        }
    }
}

namespace Probes
{
    // Every internal call that names a missing entity or component, each after a marker line, on one
    // target: the native test reads what each call printed between its marker and the next.
    public class ReportingProbe : Entity
    {
        public uint target;

        static void Each(string name, Action call)
        {
            Log.Write("probe call " + name);
            call();
        }

        void OnUpdate(float seconds)
        {
            uint e = target;
            Vector3 v3 = new Vector3(1, 2, 3);
            Vector2 v2 = new Vector2(1, 2);
            bool flag = true;
            AnimationData data = new AnimationData();
            IntPtr idle = System.Runtime.InteropServices.Marshal.StringToHGlobalAnsi("Idle");
            try
            {
                Each("Entity_GetActive", () => InternalCalls.Entity_GetActive(e));
                Each("Entity_SetActive", () => InternalCalls.Entity_SetActive(e, true));
                Each("TransformComponent_GetTranslation", () => InternalCalls.TransformComponent_GetTranslation(e, out v3));
                Each("TransformComponent_SetTranslation", () => InternalCalls.TransformComponent_SetTranslation(e, ref v3));
                Each("TransformComponent_GetRotation", () => InternalCalls.TransformComponent_GetRotation(e, out v3));
                Each("TransformComponent_SetRotation", () => InternalCalls.TransformComponent_SetRotation(e, ref v3));
                Each("TransformComponent_GetScale", () => InternalCalls.TransformComponent_GetScale(e, out v3));
                Each("TransformComponent_SetScale", () => InternalCalls.TransformComponent_SetScale(e, ref v3));
                Each("CameraSystem_SetZoom", () => InternalCalls.CameraSystem_SetZoom(e, 2));
                Each("CameraSystem_SetMain", () => InternalCalls.CameraSystem_SetMain(e));
                Each("CameraSystem_SetActive", () => InternalCalls.CameraSystem_SetActive(e));
                Each("CameraSystem_Disable", () => InternalCalls.CameraSystem_Disable(e));
                Each("Rigidbody2DComponent_GetRBPosition", () => InternalCalls.Rigidbody2DComponent_GetRBPosition(e, out v2));
                Each("Rigidbody2DComponent_SetRBPosition", () => InternalCalls.Rigidbody2DComponent_SetRBPosition(e, v2));
                Each("Rigidbody2DComponent_GetRBVelocity", () => InternalCalls.Rigidbody2DComponent_GetRBVelocity(e, out v2));
                Each("Rigidbody2DComponent_SetRBVelocity", () => InternalCalls.Rigidbody2DComponent_SetRBVelocity(e, v2));
                Each("Rigidbody2DComponent_GetRBMass", () => InternalCalls.Rigidbody2DComponent_GetRBMass(e));
                Each("Rigidbody2DComponent_SetRBMass", () => InternalCalls.Rigidbody2DComponent_SetRBMass(e, 1));
                Each("Rigidbody2DComponent_GetRBDrag", () => InternalCalls.Rigidbody2DComponent_GetRBDrag(e));
                Each("Rigidbody2DComponent_SetRBDrag", () => InternalCalls.Rigidbody2DComponent_SetRBDrag(e, 1));
                Each("Rigidbody2DComponent_GetRBGravityScale", () => InternalCalls.Rigidbody2DComponent_GetRBGravityScale(e));
                Each("Rigidbody2DComponent_SetGravityScale", () => InternalCalls.Rigidbody2DComponent_SetGravityScale(e, 1));
                Each("Rigidbody2DComponent_IsRBStatic", () => InternalCalls.Rigidbody2DComponent_IsRBStatic(e));
                Each("Rigidbody2DComponent_SetRBStatic", () => InternalCalls.Rigidbody2DComponent_SetRBStatic(e, true));
                Each("Rigidbody2DComponent_IsRBKinematic", () => InternalCalls.Rigidbody2DComponent_IsRBKinematic(e));
                Each("Rigidbody2DComponent_SetRBKinematic", () => InternalCalls.Rigidbody2DComponent_SetRBKinematic(e, true));
                Each("Rigidbody2DComponent_AddImpulseForce", () => InternalCalls.Rigidbody2DComponent_AddImpulseForce(e, v2, 1));
                Each("Rigidbody2DComponent_AddForceOverTime", () => InternalCalls.Rigidbody2DComponent_AddForceOverTime(e, v2, 1, 1));
                Each("Rigidbody2DComponent_AddAlwaysActiveForce", () => InternalCalls.Rigidbody2DComponent_AddAlwaysActiveForce(e, 50, v2, 1));
                Each("Rigidbody2DComponent_AddForeverImpulseForce", () => InternalCalls.Rigidbody2DComponent_AddForeverImpulseForce(e, v2, 1, true, 51));
                Each("Rigidbody2DComponent_ActivateForce", () => InternalCalls.Rigidbody2DComponent_ActivateForce(e, 51, true));
                Each("VideoPlayerComponent_GetIsPlaying", () => InternalCalls.VideoPlayerComponent_GetIsPlaying(e, out flag));
                Each("VideoPlayerComponent_SetIsPlaying", () => InternalCalls.VideoPlayerComponent_SetIsPlaying(e, ref flag));
                Each("VideoPlayerComponent_Play", () => InternalCalls.VideoPlayerComponent_Play(e));
                Each("VideoPlayerComponent_Stop", () => InternalCalls.VideoPlayerComponent_Stop(e));
                Each("AABBColliderComponent_GetBounciness", () => InternalCalls.AABBColliderComponent_GetBounciness(e));
                Each("AABBColliderComponent_SetBounciness", () => InternalCalls.AABBColliderComponent_SetBounciness(e, 0.5f));
                Each("AABBColliderComponent_GetMin", () => InternalCalls.AABBColliderComponent_GetMin(e, out v2));
                Each("AABBColliderComponent_SetMin", () => InternalCalls.AABBColliderComponent_SetMin(e, v2));
                Each("AABBColliderComponent_GetMax", () => InternalCalls.AABBColliderComponent_GetMax(e, out v2));
                Each("AABBColliderComponent_SetMax", () => InternalCalls.AABBColliderComponent_SetMax(e, v2));
                Each("AABBColliderComponent_GetSizeX", () => InternalCalls.AABBColliderComponent_GetSizeX(e));
                Each("AABBColliderComponent_GetSizeY", () => InternalCalls.AABBColliderComponent_GetSizeY(e));
                Each("AABBColliderComponent_GetIsTrigger", () => InternalCalls.AABBColliderComponent_GetIsTrigger(e));
                Each("AABBColliderComponent_SetIsTrigger", () => InternalCalls.AABBColliderComponent_SetIsTrigger(e, true));
                Each("RenderSystem_SetVisibility", () => InternalCalls.RenderSystem_SetVisibility(e, true));
                Each("RenderSystem_SetTextureToEntity", () => InternalCalls.RenderSystem_SetTextureToEntity(e, "probe-red-texture"));
                Each("UISystem_SetPosition", () => InternalCalls.UISystem_SetPosition(e, ref v3));
                Each("UISystem_SetScale", () => InternalCalls.UISystem_SetScale(e, v2));
                Each("UISystem_SetSize", () => InternalCalls.UISystem_SetSize(e, v2));
                Each("UISystem_SetText", () => InternalCalls.UISystem_SetText(e, "text"));
                Each("UISystem_SetFont", () => InternalCalls.UISystem_SetFont(e, "font"));
                Each("UISystem_SetColor", () => InternalCalls.UISystem_SetColor(e, ref v3));
                Each("UISystem_SetVisibility", () => InternalCalls.UISystem_SetVisibility(e, true));
                Each("UISystem_SetCenterAlignment", () => InternalCalls.UISystem_SetCenterAlignment(e, true));
                Each("AnimationSystem_PlayAnimation", () => InternalCalls.AnimationSystem_PlayAnimation(e, true, false, false, false));
                Each("AnimationSystem_PauseAnimation", () => InternalCalls.AnimationSystem_PauseAnimation(e, false));
                Each("AnimationComponent_GetData", () => InternalCalls.AnimationComponent_GetData(e, out data));
                Each("StateMachineComponent_AddState", () => InternalCalls.StateMachineComponent_AddState(e, idle));
                Each("StateMachineComponent_AddTransition", () => InternalCalls.StateMachineComponent_AddTransition(e, idle, idle));
                Each("StateMachineComponent_TriggerTransition", () => InternalCalls.StateMachineComponent_TriggerTransition(e, idle));
                // Last: on an entity that exists these two give it what the calls above lack.
                Each("AnimationSystem_SetAnimation", () => InternalCalls.AnimationSystem_SetAnimation(e, ref data));
                Each("StateMachineComponent_Create", () => InternalCalls.StateMachineComponent_Create(e));
                Log.Write("probe call end");
            }
            finally
            {
                System.Runtime.InteropServices.Marshal.FreeHGlobal(idle);
            }
        }
    }
}

namespace Probes
{
    // Every internal call that takes a position, velocity, volume or a like number, given `value` in
    // it. One call per update, the one at index `only`, after its marker line; `count` says how many
    // there are.
    public class NonFiniteProbe : Entity
    {
        public uint target;
        public int only = -1;
        public float value;
        public int count;

        void OnUpdate(float seconds)
        {
            uint e = target;
            float x = value;
            Vector3 v3 = new Vector3(x, 2, 3);
            Vector2 v2 = new Vector2(x, 2);
            Vector3 one = new Vector3(1, 1, 1);
            AnimationData data = new AnimationData();
            data.TimePerFrame = x;
            string clip = "../Assets/Sounds/none.wav";
            var calls = new System.Collections.Generic.List<System.Tuple<string, Action>>
            {
                Tuple.Create<string, Action>("TransformComponent_SetTranslation", () => InternalCalls.TransformComponent_SetTranslation(e, ref v3)),
                Tuple.Create<string, Action>("TransformComponent_SetRotation", () => InternalCalls.TransformComponent_SetRotation(e, ref v3)),
                Tuple.Create<string, Action>("TransformComponent_SetScale", () => InternalCalls.TransformComponent_SetScale(e, ref v3)),
                Tuple.Create<string, Action>("CameraSystem_SetPosition", () => InternalCalls.CameraSystem_SetPosition(ref v2)),
                Tuple.Create<string, Action>("CameraSystem_SetZoom", () => InternalCalls.CameraSystem_SetZoom(e, x)),
                Tuple.Create<string, Action>("CameraSystem_SetBloom", () => InternalCalls.CameraSystem_SetBloom(x)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_SetRBPosition", () => InternalCalls.Rigidbody2DComponent_SetRBPosition(e, v2)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_SetRBVelocity", () => InternalCalls.Rigidbody2DComponent_SetRBVelocity(e, v2)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_SetRBMass", () => InternalCalls.Rigidbody2DComponent_SetRBMass(e, x)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_SetRBDrag", () => InternalCalls.Rigidbody2DComponent_SetRBDrag(e, x)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_SetGravityScale", () => InternalCalls.Rigidbody2DComponent_SetGravityScale(e, x)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_AddImpulseForce", () => InternalCalls.Rigidbody2DComponent_AddImpulseForce(e, Vector2.One, x)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_AddForceOverTime", () => InternalCalls.Rigidbody2DComponent_AddForceOverTime(e, Vector2.One, 1, x)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_AddAlwaysActiveForce", () => InternalCalls.Rigidbody2DComponent_AddAlwaysActiveForce(e, 50, v2, 1)),
                Tuple.Create<string, Action>("Rigidbody2DComponent_AddForeverImpulseForce", () => InternalCalls.Rigidbody2DComponent_AddForeverImpulseForce(e, Vector2.One, x, true, ulong.MaxValue)),
                Tuple.Create<string, Action>("AABBColliderComponent_SetBounciness", () => InternalCalls.AABBColliderComponent_SetBounciness(e, x)),
                Tuple.Create<string, Action>("AABBColliderComponent_SetMin", () => InternalCalls.AABBColliderComponent_SetMin(e, new Vector2(x, -7))),
                Tuple.Create<string, Action>("AABBColliderComponent_SetMax", () => InternalCalls.AABBColliderComponent_SetMax(e, new Vector2(x, 11))),
                Tuple.Create<string, Action>("UISystem_SetPosition", () => InternalCalls.UISystem_SetPosition(e, ref v3)),
                Tuple.Create<string, Action>("UISystem_SetScale", () => InternalCalls.UISystem_SetScale(e, v2)),
                Tuple.Create<string, Action>("UISystem_SetSize", () => InternalCalls.UISystem_SetSize(e, v2)),
                Tuple.Create<string, Action>("UISystem_SetColor", () => InternalCalls.UISystem_SetColor(e, ref v3)),
                Tuple.Create<string, Action>("AnimationSystem_SetAnimation", () => InternalCalls.AnimationSystem_SetAnimation(e, ref data)),
                Tuple.Create<string, Action>("AudioSystem_PlaySound", () => InternalCalls.AudioSystem_PlaySound(e, clip, x, false)),
                Tuple.Create<string, Action>("AudioSystem_PlaySoundWithPanning", () => InternalCalls.AudioSystem_PlaySoundWithPanning(e, clip, x, false, false)),
                Tuple.Create<string, Action>("AudioSystem_SpatialSound", () => InternalCalls.AudioSystem_SpatialSound(e, clip, ref v3, x)),
                Tuple.Create<string, Action>("AudioSystem_UpdateSound", () => InternalCalls.AudioSystem_UpdateSound(e, clip, x)),
                Tuple.Create<string, Action>("AudioSystem_SetPanning", () => InternalCalls.AudioSystem_SetPanning(e, clip, x)),
                Tuple.Create<string, Action>("AudioSystem_DuckAllExcept", () => InternalCalls.AudioSystem_DuckAllExcept(e, clip, x)),
                Tuple.Create<string, Action>("AudioSystem_SetGlobalVolume", () => InternalCalls.AudioSystem_SetGlobalVolume(x)),
                Tuple.Create<string, Action>("AudioSystem_SetListener", () => InternalCalls.AudioSystem_SetListener(ref one, ref one, ref v3, ref one)),
            };
            count = calls.Count;
            if (only < 0 || only >= calls.Count) return;
            Log.Write("probe call " + calls[only].Item1);
            calls[only].Item2();
            Log.Write("probe call end");
        }
    }
}

namespace Probes
{
    // One quick call after another, each about another id that names no entity, all in one update.
    public class FloodProbe : Entity
    {
        public int calls;

        void OnUpdate(float seconds)
        {
            Vector3 v;
            for (int i = 0; i < calls; i++) InternalCalls.TransformComponent_GetTranslation((uint)(2000 + i), out v);
        }
    }
}

namespace Probes
{
    // A quick call's report, then a line of the script's own straight to the error stream.
    public class FrameReporter : Entity
    {
        void OnUpdate(float seconds)
        {
            InternalCalls.Entity_GetActive(1500 + ID);
            Console.Error.WriteLine("reporter " + ID + " returns");
        }
    }
}

namespace Probes
{
    // The tile-map calls on the entity's own map: a 4 x 2 map of 8-unit cells with its top-left
    // corner at the origin.
    public class TilemapProbe : Entity
    {
        public uint tile;
        public bool set;
        public bool setOnUnknownLayer;
        public uint after;
        public int cellX = -9, cellY = -9;
        public float worldX, worldY;
        public bool titleRead;
        public bool tileKindRead;
        public bool missingIsNull;

        void OnInit()
        {
            Tilemap map = GetComponent<Tilemap>();
            tile = map.GetTile("ground", 1, 0);
            set = map.SetTile("ground", 2, 0, 2);
            setOnUnknownLayer = map.SetTile("no such layer", 0, 0, 1);
            after = map.GetTile("ground", 2, 0);
            int x, y;
            if (map.WorldToCell(new Vector2(20, -12), out x, out y)) { cellX = x; cellY = y; }
            Vector2 world = map.CellToWorld(1, 1);
            worldX = world.X;
            worldY = world.Y;
            titleRead = map.GetProperty("title") == "Cave";
            tileKindRead = map.GetTileProperty(2 | Tilemap.FlipHorizontal, "kind") == "gold";
            missingIsNull = map.GetProperty("missing") == null && map.GetTileProperty(1, "kind") == null;
        }
    }
}
