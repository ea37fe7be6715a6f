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
