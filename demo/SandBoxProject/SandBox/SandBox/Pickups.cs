using System;
using Core;
using ScriptCore;

namespace SandBox
{
    // A trigger box the player collects once: it is destroyed (the player counts it).
    public class Coin : Entity
    {
        public bool collected;

        public bool Collect()
        {
            if (collected) return false;
            collected = true;
            Destroy();
            return true;
        }
    }

    // Touching it costs the player a life (see Player). A hazard with a travel (world units) moves
    // to and fro along it, from its start, once every `period` seconds; `spin` turns its picture
    // (degrees per second, its box stays as it is).
    public class Hazard : Entity
    {
        public float travelX;
        public float travelY;
        public float period = 3.0f;
        public float spin;

        Rigidbody2D body;
        Transform transform;
        Vector2 start;
        float time;

        void OnInit()
        {
            body = GetComponent<Rigidbody2D>();
            transform = GetComponent<Transform>();
            if (body != null) start = body.Position;
        }

        void OnUpdate(float seconds)
        {
            if (transform != null && spin != 0.0f)
            {
                Vector3 turn = transform.Rotation;
                transform.Rotation = new Vector3(turn.X, turn.Y, (turn.Z - spin * seconds) % 360.0f);
            }
            if (body == null || (travelX == 0.0f && travelY == 0.0f) || period <= 0.0f) return;
            time = (time + seconds) % period;
            // 0 ... 1 ... 0 over a period, easing at both ends.
            float along = 0.5f - 0.5f * (float)Math.Cos(2.0 * Math.PI * time / period);
            body.Position = start + new Vector2(travelX, travelY) * along;
        }
    }

    // Reaching the goal ends the run and shows the finish screen. Contact events arrive in the middle
    // of the physics step, so the change waits for this script's next update.
    public class Goal : Entity
    {
        public bool reached;

        protected override void OnTriggerEnter(Entity other)
        {
            if (other is Player) reached = true;
        }

        void OnUpdate(float seconds)
        {
            if (!reached) return;
            GameState.Won = true;
            GameState.Report("Goal reached");
            Scene.Change(Scenes.Finish);
        }
    }
}
