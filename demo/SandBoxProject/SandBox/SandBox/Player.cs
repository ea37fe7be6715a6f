using Core;
using ScriptCore;

namespace SandBox
{
    // The player: runs with A/D or the arrow keys (or the gamepad's left stick), jumps with Space,
    // W, Up or the gamepad's A button. Falling into a hazard puts it back at its start. It also
    // carries the level's soundtrack; its jump and coin sounds lean towards the side of the screen
    // it is on.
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
        public int coins;

        Rigidbody2D body;
        Vector2 start;
        Transform view;
        Soundtrack soundtrack;

        void OnInit()
        {
            body = GetComponent<Rigidbody2D>();
            if (body != null) start = body.Position;
            Entity camera = FindByName("Main Camera");
            if (camera != null) view = camera.GetComponent<Transform>();
            soundtrack = new Soundtrack(ID);
            soundtrack.Start();
        }

        void OnUpdate(float seconds)
        {
            soundtrack.Update(seconds);
            if (body == null) return;
            if (body.Position.Y < fallLimit) Hurt();

            Vector2 velocity = body.Velocity;
            velocity.X = ReadRunAxis() * runSpeed;
            if (onGround && JumpPressed())
            {
                velocity.Y = jumpSpeed;
                onGround = false;
                PlayPanned(ID, Sounds.Jump, 0.8f);
            }
            body.Velocity = velocity;

            if (Input.IsKeyPressed(KeyCode.Escape)) Application.Quit();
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
            if (info.Other is Hazard) Hurt();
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
            Coin coin = other as Coin;
            if (coin != null && coin.Collect())
            {
                coins++;
                PlayPanned(coin.ID, Sounds.Coin, 0.9f);
            }
        }

        // -1 when the player is at the left of the view, 1 at the right.
        float ScreenPan()
        {
            if (body == null || view == null || panReach <= 0.0f) return 0.0f;
            float pan = (body.Position.X - view.Translation.X) / panReach;
            return pan < -1.0f ? -1.0f : (pan > 1.0f ? 1.0f : pan);
        }

        void PlayPanned(uint entity, string sound, float volume)
        {
            Audio.Play(entity, sound, volume, false);
            Audio.SetPanning(entity, sound, ScreenPan());
        }

        void Hurt()
        {
            Audio.Play(ID, Sounds.Hit, 1.0f, false);
            Respawn();
        }

        void Respawn()
        {
            body.Position = start;
            body.Velocity = Vector2.Zero;
            onGround = false;
        }
    }
}
