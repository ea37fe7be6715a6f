using System;
using ScriptCore;

namespace Probes
{
    // A state that writes "<name>.<method>" to the log for every call, then runs its hooks.
    public class Traced : State
    {
        readonly string name;
        public Action<Traced> onEnter, onUpdate, onExit;

        public Traced() : this("Traced") { }
        public Traced(string name) { this.name = name; }

        public override string Name { get { return name; } }
        public override void OnEnter() { Log.Write(name + ".OnEnter"); if (onEnter != null) onEnter(this); }
        public override void OnUpdate(float seconds) { Log.Write(name + ".OnUpdate"); if (onUpdate != null) onUpdate(this); }
        public override void OnExit() { Log.Write(name + ".OnExit"); if (onExit != null) onExit(this); }
    }

    // Named after its class.
    public class Counting : State
    {
        public int updates;
        public override void OnEnter() { Log.Write("Counting.OnEnter owner=" + OwnerID + " machine=" + Machine.EntityID + " owner object=" + Owner.GetType().Name); }
        public override void OnUpdate(float seconds) { updates++; Log.Write("Counting.OnUpdate " + updates); }
    }

    public class Fails : Exception { public Fails(string where) : base("fails in " + where) { } }

    // Sets up one machine case, chosen by the scene, in OnInit.
    public class Case : Entity
    {
        public int which;
        public int updates;
        StateMachine machine;

        Traced Add(string name)
        {
            Traced state = new Traced(name);
            machine.AddState(state);
            return state;
        }

        void OnInit()
        {
            machine = AddStateMachine();
            switch (which)
            {
            case 0: // a condition that holds after two updates
                Add("A").onUpdate = s => updates++;
                Add("B");
                machine.AddTransition("A", "B", () => updates >= 2);
                break;
            case 1: // conditions in order: the first that holds wins
                Add("A"); Add("B"); Add("C"); Add("D");
                machine.AddTransition("A", "B", () => false);
                machine.AddTransition("A", "C", () => true);
                machine.AddTransition("A", "D", () => true);
                break;
            case 2: // a change asked for in OnUpdate waits until it returns
                Add("A").onUpdate = s => { s.Machine.ChangeState("B"); Log.Write("A.after"); };
                Add("B");
                break;
            case 3: // one asked for in OnEnter follows it
                Add("A"); Add("C");
                Add("B").onEnter = s => s.Machine.ChangeState("C");
                machine.AddTransition("A", "B");
                break;
            case 4: // one asked for in OnExit goes there instead
                Add("A").onExit = s => s.Machine.ChangeState("C");
                Add("B"); Add("C");
                machine.AddTransition("A", "B");
                break;
            case 5: // states that change back as they are entered
                Add("A").onEnter = s => s.Machine.ChangeState("B");
                Add("B").onEnter = s => s.Machine.ChangeState("A");
                break;
            case 6: // OnUpdate throws after asking for a change
                Add("A").onUpdate = s => { s.Machine.ChangeState("B"); throw new Fails("OnUpdate"); };
                Add("B");
                break;
            case 7: // OnExit throws as a transition leaves
                Add("A").onExit = s => { throw new Fails("OnExit"); };
                Add("B");
                machine.AddTransition("A", "B");
                break;
            case 8: // OnEnter throws after asking for a change
                Add("A");
                Add("B").onEnter = s => { s.Machine.ChangeState("C"); throw new Fails("OnEnter"); };
                Add("C");
                machine.AddTransition("A", "B");
                break;
            case 9: // a condition that throws counts as false
                Add("A"); Add("B"); Add("C");
                machine.AddTransition("A", "B", () => { throw new Fails("condition"); });
                machine.AddTransition("A", "C", () => true);
                break;
            case 10: // the two-argument transition always fires, a null condition never
                Add("A"); Add("B"); Add("C");
                machine.AddTransition("A", "C", null);
                machine.AddTransition("A", "B");
                break;
            case 11: // C# states beside the built-in ones: AddState(string) on an empty machine still gives Idle
                machine.AddState("Move");
                Add("A");
                machine.AddState("Move");
                machine.AddTransition("Idle", "A");
                break;
            case 12: // a C# state added to an empty machine needs no built-in one
                machine.AddState<Counting>();
                machine.ChangeState("Counting");
                return;
            case 13: // one state object cannot serve two machines
                Traced shared = Add("A");
                Entity other = FindByName("Other");
                Log.Write("second machine takes it: " + other.AddStateMachine().AddState(shared));
                break;
            case 14: // a state changes the machine of an entity updated after it, in the same frame
            case 15: // or gives it a transition, which counts in the same frame
            {
                StateMachine second = FindByName("Other").AddStateMachine();
                second.AddState(new Traced("X"));
                second.AddState(new Traced("Y"));
                second.AddTransition("X", "Y", () => false);
                second.ChangeState("X");
                bool changes = which == 14;
                Add("A").onUpdate = s =>
                {
                    if (changes) second.ChangeState("Y");
                    else second.AddTransition("X", "Y");
                };
                Log.Write("set up");
                break;
            }
            }
            machine.ChangeState(which == 11 ? "Idle" : "A");
        }

        void OnUpdate(float seconds)
        {
            if (which == 0) Log.Write("time in A: " + machine.TimeInState);
        }
    }

    // Set by OnInit; the state of a scene file's machine reads it as it is entered.
    public class Setup : Entity
    {
        public static bool ready;
        void OnInit() { ready = true; }
    }

    public class Patrol : State
    {
        public override void OnEnter() { Log.Write("Patrol.OnEnter ready=" + Setup.ready + " previous=" + Machine.Previous); }
    }
}
