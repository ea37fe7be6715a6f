using System;
using System.Collections.Generic;
using ScriptCore;

namespace Bench
{
    // A guard's three states: each counts its updates from the moment it is entered.
    public class Patrol : State
    {
        public int steps;
        public override void OnEnter() { steps = 0; }
        public override void OnUpdate(float seconds) { steps++; }
    }

    public class Chase : State
    {
        public int steps;
        public float distance;
        public override void OnEnter() { steps = 0; distance = 0; }
        public override void OnUpdate(float seconds) { steps++; distance += 120f * seconds; }
    }

    public class Stunned : State
    {
        public int ticks;
        public override void OnEnter() { ticks = 0; }
        public override void OnUpdate(float seconds) { ticks++; }
    }

    // One guard: its states and the conditions between them, the same for the engine's machine and
    // for the reference loop. Guards patrol for a time of their own, so they do not switch together.
    public class Guard
    {
        public readonly Patrol patrol = new Patrol();
        public readonly Chase chase = new Chase();
        public readonly Stunned stunned = new Stunned();
        public readonly int period;

        public Guard(int period) { this.period = period; }

        public bool SeesIntruder() { return patrol.steps >= period; }
        public bool CaughtUp() { return chase.distance >= 40f; }
        public bool Recovered() { return stunned.ticks >= 5; }
    }

    // The guards of the engine's machines, and the same guards run by a plain loop.
    public static class Guards
    {
        static readonly List<Guard> machined = new List<Guard>();
        static readonly List<uint> entities = new List<uint>();
        static Guard[] plain = new Guard[0];
        // The plain loop's machines: per guard the current state, per state its one transition.
        static int[] current = new int[0];

        static int PeriodOf(int index) { return 20 + index % 37; }

        // Gives the entity a machine of a new guard's states, entered in Patrol.
        public static bool Machine(uint entity, int index)
        {
            StateMachine machine = StateMachine.Create(entity);
            if (machine == null) return false;
            Guard guard = new Guard(PeriodOf(index));
            machined.Add(guard);
            entities.Add(entity);
            machine.AddState(guard.patrol);
            machine.AddState(guard.chase);
            machine.AddState(guard.stunned);
            machine.AddTransition("Patrol", "Chase", guard.SeesIntruder);
            machine.AddTransition("Chase", "Stunned", guard.CaughtUp);
            machine.AddTransition("Stunned", "Patrol", guard.Recovered);
            machine.ChangeState("Patrol");
            return machine.CurrentState == "Patrol";
        }

        public static void Plain(int count)
        {
            plain = new Guard[count];
            current = new int[count];
            for (int i = 0; i < count; i++)
            {
                plain[i] = new Guard(PeriodOf(i));
                plain[i].patrol.OnEnter();
            }
        }

        // One frame of the plain loop: the current state's condition, then its exit and the next
        // state's entry, or its update, as the machine does.
        public static void PlainFrame(float seconds)
        {
            for (int i = 0; i < plain.Length; i++)
            {
                Guard g = plain[i];
                switch (current[i])
                {
                case 0:
                    if (g.SeesIntruder()) { g.patrol.OnExit(); current[i] = 1; g.chase.OnEnter(); }
                    else g.patrol.OnUpdate(seconds);
                    break;
                case 1:
                    if (g.CaughtUp()) { g.chase.OnExit(); current[i] = 2; g.stunned.OnEnter(); }
                    else g.chase.OnUpdate(seconds);
                    break;
                default:
                    if (g.Recovered()) { g.stunned.OnExit(); current[i] = 0; g.patrol.OnEnter(); }
                    else g.stunned.OnUpdate(seconds);
                    break;
                }
            }
        }

        static string StateName(int index) { return index == 0 ? "Patrol" : index == 1 ? "Chase" : "Stunned"; }

        // Whether the engine's machines and the plain loop are in the same states with the same counts.
        public static bool Agree()
        {
            if (machined.Count != plain.Length) return false;
            for (int i = 0; i < plain.Length; i++)
            {
                Guard a = machined[i], b = plain[i];
                if (new StateMachine(entities[i]).CurrentState != StateName(current[i])) return false;
                if (a.patrol.steps != b.patrol.steps || a.chase.steps != b.chase.steps ||
                    a.chase.distance != b.chase.distance || a.stunned.ticks != b.stunned.ticks)
                    return false;
            }
            return true;
        }
    }
}
