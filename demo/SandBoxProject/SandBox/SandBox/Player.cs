using Core;
using ScriptCore;

namespace SandBox
{
    // The player: runs with A/D or the arrow keys (or the gamepad's left stick), jumps with Space,
    // W, Up or the gamepad's A button. A hazard or a fall costs a life (in a scene with a HUD) and
    // puts it back at its start; the last life ends the run. It also carries the scene's soundtrack;
    // its jump and coin sounds lean towards the side of the screen it is on.
    public class Player : Entity
    {
        public float runSpeed = 420.0f;
        public float jumpSpeed = 720.0f;
        public float stickDeadZone = 0.2f;
        // Falling below this height counts as falling off the world.
        public float fallLimit = -1200.0f;
        // How far from the middle of the view (world units) a sound is panned fully to one side.
        public float panReach = 240.0f;

        public bool onGround;
        // Seconds after a hurt during which nothing hurts again.
        public float hurtGrace = 1.0f;

        // The pose the sprite sheet shows: 0 idle, 1 run, 2 jump (one row of four frames each).
        public int pose = -1;
        // Time off the ground before the jump pose shows, so a step between two boxes does not flicker.
        public float airborneDelay = 0.08f;

        const int IdlePose = 0, RunPose = 1, JumpPose = 2;
        static readonly double[] PoseFrameTimes = { 0.25, 0.08, 0.1 };

        Rigidbody2D body;
        Animation animation;
        Transform transform;
        Vector2 start;
        Transform view;
        Soundtrack soundtrack;
        Hud hud;
        float airborne;
        float graceLeft;
        bool startReported;

        void OnInit()
        {
            body = GetComponent<Rigidbody2D>();
            animation = GetComponent<Animation>();
            transform = GetComponent<Transform>();
            if (body != null) start = body.Position;
            Entity camera = FindByName("Main Camera");
            if (camera != null) view = camera.GetComponent<Transform>();
            hud = FindByName("Hud") as Hud;
            soundtrack = new Soundtrack(ID);
            soundtrack.Start();
            ShowPose(IdlePose);
            if (hud != null)
            {
                GameState.NewRun(CountCoins());
                hud.Refresh();
            }
        }

        // The level's coins are the entities "Coin 1", "Coin 2" ... in a row.
        static int CountCoins()
        {
            int count = 0;
            while (Scene.FindEntityByName("Coin " + (count + 1)) != Scene.NoEntity) count++;
            return count;
        }

        void OnUpdate(float seconds)
        {
            soundtrack.Update(seconds);
            // Reported from the first update on, when the loading screen is gone and the level plays.
            if (!startReported && hud != null)
            {
                startReported = true;
                GameState.Report("Level started with " + GameState.CoinsInLevel + " coins");
            }
            if (graceLeft > 0.0f) graceLeft -= seconds;
            if (body == null) return;
            if (body.Position.Y < fallLimit) Hurt();

            Vector2 velocity = body.Velocity;
            velocity.X = ReadRunAxis() * runSpeed;
            if (onGround && JumpPressed())
            {
                velocity.Y = jumpSpeed;
                onGround = false;
                soundtrack.Play(ID, Sounds.Jump, 0.8f, Sounds.JumpSeconds, ScreenPan());
                GameState.Report("Jump");
            }
            body.Velocity = velocity;
            UpdatePose(velocity, seconds);

            if (Input.IsKeyPressed(KeyCode.F1)) Renderer.ShowColliders(true);
            if (Input.IsKeyPressed(KeyCode.F2)) Renderer.ShowColliders(false);
        }

        // -1 ... 1: the keyboard wins over the stick when both are used.
        float ReadRunAxis()
        {
            float axis = 0.0f;
            if (Input.IsKeyDown(KeyCode.A) || Input.IsKeyDown(KeyCode.Left)) axis -= 1.0f;
            if (Input.IsKeyDown(KeyCode.D) || Input.IsKeyDown(KeyCode.Right)) axis += 1.0f;
            if (axis == 0.0f && Input.IsGamepadConnected)
            {
                float stick = Input.GamepadLeftStick.X;
                if (stick > stickDeadZone || stick < -stickDeadZone) axis = stick;
            }
            return axis;
        }

        static bool JumpPressed()
        {
            return Input.IsKeyPressed(KeyCode.Space) || Input.IsKeyPressed(KeyCode.W) ||
                   Input.IsKeyPressed(KeyCode.Up) || Input.IsGamepadButtonPressed(GamepadButton.A);
        }

        protected override void OnCollisionEnter(CollisionInfo info)
        {
            // The normal points from the player to what it touched: downwards means standing on it.
            if (info.Normal.Y < -0.5f) onGround = true;
            if (info.Other is Hazard hazard && !hazard.harmless) Hurt();
        }

        protected override void OnCollisionStay(CollisionInfo info)
        {
            if (info.Normal.Y < -0.5f) onGround = true;
        }

        protected override void OnCollisionExit(CollisionInfo info)
        {
            onGround = false;
        }

        protected override void OnTriggerEnter(Entity other)
        {
            if (other is Hazard hazard)
            {
                if (!hazard.harmless) Hurt();
                return;
            }
            Coin coin = other as Coin;
            if (coin != null && coin.Collect())
            {
                GameState.Coins++;
                GameState.Score += GameState.CoinScore;
                if (hud != null) hud.Refresh();
                soundtrack.Play(ID, Sounds.Coin, 0.9f, Sounds.CoinSeconds, ScreenPan()); // the coin is gone
                GameState.Report("Coin collected: score " + GameState.Score);
            }
        }

        // -1 when the player is at the left of the view, 1 at the right.
        float ScreenPan()
        {
            if (body == null || view == null || panReach <= 0.0f) return 0.0f;
            float pan = (body.Position.X - view.Translation.X) / panReach;
            return pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
        }

        // Contact events arrive during the physics step: a run that ends here changes the scene once
        // the step is over.
        void Hurt()
        {
            if (graceLeft > 0.0f) return;
            graceLeft = hurtGrace;
            soundtrack.Play(ID, Sounds.Hit, 1.0f, Sounds.HitSeconds, ScreenPan());
            Respawn();
            if (hud == null) return;
            GameState.Lives--;
            hud.Refresh();
            GameState.Report("Hurt: " + GameState.Lives + " lives left");
            if (GameState.Lives <= 0)
            {
                GameState.Won = false;
                Scene.Change(Scenes.Finish);
            }
        }

        void UpdatePose(Vector2 velocity, float seconds)
        {
            airborne = onGround ? 0.0f : airborne + seconds;
            int wanted = airborne > airborneDelay ? JumpPose : (velocity.X != 0.0f ? RunPose : IdlePose);
            ShowPose(wanted);
            // The sheet faces right: a negative width mirrors it.
            if (transform != null && velocity.X != 0.0f)
            {
                Vector3 scale = transform.Scale;
                float width = scale.X < 0 ? -scale.X : scale.X;
                float facing = velocity.X < 0 ? -width : width;
                if (facing != scale.X) transform.Scale = new Vector3(facing, scale.Y, scale.Z);
            }
        }

        // Idle and run loop their row; the jump plays its row once and stays on the fall frame.
        void ShowPose(int wanted)
        {
            if (animation == null || wanted == pose) return;
            pose = wanted;
            AnimationData data = animation.Data;
            data.StartFrame = (uint)(wanted * 4);
            data.EndFrame = data.StartFrame + 3;
            data.TimePerFrame = PoseFrameTimes[wanted];
            animation.Data = data;
            bool once = wanted == JumpPose;
            animation.Play(true, true, once, !once);
        }

        void Respawn()
        {
            body.Position = start;
            body.Velocity = Vector2.Zero;
            onGround = false;
        }
    }
}
