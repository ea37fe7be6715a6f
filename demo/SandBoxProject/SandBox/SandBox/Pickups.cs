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

    // Touching it costs the player a life (see Player), unless it is harmless for the moment. A
    // hazard with a travel (world units) moves to and fro along it, from its start, once every
    // `period` seconds; `spin` turns its picture (degrees per second, its box stays as it is). A
    // hazard driven by states leaves its moving to the states of its machine (see SawStates.cs).
    public class Hazard : Entity
    {
        public float travelX;
        public float travelY;
        public float period = 3.0f;
        public float spin;
        public bool drivenByStates;
        public bool harmless;

        Rigidbody2D body;
        Transform transform;
        Vector2 start;
        float time;

        public Vector2 Start { get { return start; } }
        public Vector2 Position { get { return body != null ? body.Position : start; } set { if (body != null) body.Position = value; } }

        void OnInit()
        {
            body = GetComponent<Rigidbody2D>();
            transform = GetComponent<Transform>();
            if (body != null) start = body.Position;
            if (drivenByStates) SawStates.Connect(this);
        }

        void OnUpdate(float seconds)
        {
            if (drivenByStates) return;
            Spin(seconds, spin);
            Travel(seconds);
        }

        public void Spin(float seconds, float degreesPerSecond)
        {
            if (transform == null || degreesPerSecond == 0.0f) return;
            Vector3 turn = transform.Rotation;
            transform.Rotation = new Vector3(turn.X, turn.Y, (turn.Z - degreesPerSecond * seconds) % 360.0f);
        }

        public void Travel(float seconds)
        {
            if (body == null || (travelX == 0.0f && travelY == 0.0f) || period <= 0.0f) return;
            time = (time + seconds) % period;
            // 0 ... 1 ... 0 over a period, easing at both ends.
            float along = 0.5f - 0.5f * (float)Math.Cos(2.0 * Math.PI * time / period);
            body.Position = start + new Vector2(travelX, travelY) * along;
        }

        // The conditions of a saw's machine (see SawStates.cs).
        public bool SeesPlayer() { return SawStates.SeesPlayer(this); }
        public bool TiredOfChasing() { return new StateMachine(ID).TimeInState >= SawStates.ChaseSeconds; }
        public bool Recovered() { return new StateMachine(ID).TimeInState >= SawStates.StunnedSeconds; }

        // Goes on travelling from where it stands now (after something else moved it): the moment
        // of the outward half of the travel that is nearest.
        public void ResumeTravelHere()
        {
            float length = travelX != 0.0f ? travelX : travelY;
            if (body == null || length == 0.0f) return;
            float offset = travelX != 0.0f ? body.Position.X - start.X : body.Position.Y - start.Y;
            float along = Math.Max(0.0f, Math.Min(1.0f, offset / length));
            time = period * (float)(Math.Acos(1.0 - 2.0 * along) / (2.0 * Math.PI));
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
