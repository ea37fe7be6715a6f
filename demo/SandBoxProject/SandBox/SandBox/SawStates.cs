using System;
using Core;
using ScriptCore;

namespace SandBox
{
    // The states of a saw that guards its stretch of ground (its machine comes from the scene file):
    // it patrols its travel, chases the player who comes near, and tires after a while: stunned, it
    // stands still, stops spinning and cannot hurt, then goes back to patrolling.
    public static class SawStates
    {
        // How near (world units, across and up) the player must come for the saw to give chase.
        public const float SightAcross = 520.0f, SightUp = 240.0f;
        public const float ChaseSeconds = 3.0f, StunnedSeconds = 2.0f;

        // The transitions, added once the saw's script has started (its machine exists from the scene
        // start). Their conditions are the saw's own methods, so a hot reload binds them to the new code.
        public static void Connect(Hazard saw)
        {
            StateMachine machine = saw.AddStateMachine();
            if (machine == null) return;
            machine.AddTransition("SawPatrol", "SawChase", saw.SeesPlayer);
            machine.AddTransition("SawChase", "SawStunned", saw.TiredOfChasing);
            machine.AddTransition("SawStunned", "SawPatrol", saw.Recovered);
        }

        public static bool SeesPlayer(Hazard saw)
        {
            Entity player = Entity.FindByName("Player");
            Rigidbody2D body = player != null ? player.GetComponent<Rigidbody2D>() : null;
            if (body == null) return false;
            Vector2 gap = body.Position - saw.Position;
            return Math.Abs(gap.X) <= SightAcross && Math.Abs(gap.Y) <= SightUp;
        }
    }

    public class SawPatrol : State
    {
        public override void OnEnter()
        {
            Hazard saw = Owner as Hazard;
            if (saw != null) saw.ResumeTravelHere();
        }

        public override void OnUpdate(float seconds)
        {
            Hazard saw = Owner as Hazard;
            if (saw == null) return;
            saw.Spin(seconds, saw.spin);
            saw.Travel(seconds);
        }
    }

    public class SawChase : State
    {
        public float speed = 360.0f;
        Rigidbody2D player;

        public override void OnEnter()
        {
            Entity found = Entity.FindByName("Player");
            player = found != null ? found.GetComponent<Rigidbody2D>() : null;
            GameState.Report("A saw gives chase");
        }

        // Runs after the player along its own stretch of ground, spinning twice as fast.
        public override void OnUpdate(float seconds)
        {
            Hazard saw = Owner as Hazard;
            if (saw == null || player == null) return;
            saw.Spin(seconds, 2.0f * saw.spin);
            Vector2 position = saw.Position;
            float step = speed * seconds;
            float target = player.Position.X;
            position.X = target > position.X ? Math.Min(target, position.X + step) : Math.Max(target, position.X - step);
            float low = Math.Min(saw.Start.X, saw.Start.X + saw.travelX);
            float high = Math.Max(saw.Start.X, saw.Start.X + saw.travelX);
            position.X = Math.Max(low, Math.Min(high, position.X));
            saw.Position = position;
        }
    }

    public class SawStunned : State
    {
        public override void OnEnter()
        {
            Hazard saw = Owner as Hazard;
            if (saw != null) saw.harmless = true;
        }

        public override void OnExit()
        {
            Hazard saw = Owner as Hazard;
            if (saw != null) saw.harmless = false;
        }
    }
}
