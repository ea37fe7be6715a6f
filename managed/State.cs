using System;

namespace ScriptCore
{
    // A state of an entity's state machine, written in C#. The machine calls OnEnter when it enters
    // the state, OnUpdate once per frame while it stays (in the state machine pass, after the
    // scripts' OnUpdate), and OnExit when it leaves. A ChangeState of its own machine asked for
    // inside one of these is made once the method has returned. Each machine needs its own state
    // objects: machine.AddState<Chasing>() makes one.
    public abstract class State
    {
        uint ownerId = Entity.InvalidID;
        Entity plainOwner;

        // The machine running the state; null until the state is added to one.
        public StateMachine Machine { get; private set; }

        public uint OwnerID { get { return ownerId; } }

        // The entity whose machine runs the state: its script object when it has one.
        public Entity Owner
        {
            get
            {
                if (ownerId == Entity.InvalidID) return null;
                if (InternalCalls.GetScriptInstance(ownerId) is Entity scripted) return scripted;
                return plainOwner ?? (plainOwner = new Entity(ownerId));
            }
        }

        // The name the machine files the state under: the class name unless overridden.
        public virtual string Name { get { return GetType().Name; } }

        public virtual void OnEnter() { }
        public virtual void OnUpdate(float seconds) { }
        public virtual void OnExit() { }

        // Called by the engine as the state joins an entity's machine.
        internal void Attach(uint entity)
        {
            ownerId = entity;
            plainOwner = null;
            Machine = new StateMachine(entity);
        }

        public override string ToString() { return Name + " of " + ownerId; }
    }
}

namespace ScriptCore
{
    // Steps, in one pass a frame, the machines whose current state is a C# state whose transitions
    // all have C# conditions (or none): the engine prepares each such machine here, writes the index
    // of its current state into `current` (-1: the engine updates it itself) and lists the machines
    // to step in `run`, in entity order.
    internal static class MachinePass
    {
        internal const uint Nobody = uint.MaxValue;
        const int Capacity = 2000;

        // One machine's states and, per state, the conditions of its transitions in order (null:
        // always), with the current state's kept at hand.
        sealed class Steps
        {
            public State[] states;
            public Func<bool>[][] conditions;
            public string[][] names;
            public int at = -1;
            public State state;
            public Func<bool>[] tests;
        }

        static readonly Steps[] machines = new Steps[Capacity];
        internal static readonly int[] current = new int[Capacity];
        internal static readonly uint[] run = new uint[Capacity];
        static int scene;

        // The machine whose state's OnUpdate runs in the pass: its ChangeState waits for it.
        internal static uint updating = Nobody;
        internal static string requested;

        static void Begin(uint entity, int count)
        {
            machines[entity] = new Steps
            {
                states = new State[count], conditions = new Func<bool>[count][], names = new string[count][]
            };
        }

        static void SetState(uint entity, int index, State state, int transitions)
        {
            Steps m = machines[entity];
            m.states[index] = state;
            m.conditions[index] = new Func<bool>[transitions];
            m.names[index] = new string[transitions];
        }

        // A null condition always holds (a transition added without one).
        static void SetCondition(uint entity, int index, int transition, object condition, string name)
        {
            Steps m = machines[entity];
            m.conditions[index][transition] = condition as Func<bool>;
            m.names[index][transition] = name;
        }

        // The scene has ended: a pass under way stops.
        static void EndScene()
        {
            scene++;
            Array.Clear(machines, 0, Capacity);
        }

        static void Run(int count, float seconds)
        {
            int started = scene;
            uint[] ids = run;
            int[] states = current;
            Steps[] all = machines;
            for (int i = 0; i < count && scene == started; i++)
            {
                uint id = ids[i];
                int at = states[id];
                Steps m = all[id];
                if (at < 0 || m == null)
                {
                    InternalCalls.StateMachineComponent_UpdateHere(id, seconds);
                    continue;
                }
                if (at != m.at)
                {
                    m.at = at;
                    m.state = m.states[at];
                    m.tests = m.conditions[at];
                }
                Func<bool>[] tests = m.tests;
                int fired = -1;
                for (int t = 0; t < tests.Length && fired < 0; t++)
                {
                    Func<bool> test = tests[t];
                    if (test == null) { fired = t; break; }
                    try { if (test()) fired = t; }
                    catch (Exception e) { InternalCalls.StateMachineComponent_ReportException(id, e, m.names[at][t], "condition"); }
                }
                if (fired >= 0)
                {
                    InternalCalls.StateMachineComponent_Fire(id, fired);
                    continue;
                }
                State state = m.state;
                updating = id;
                bool threw = false;
                try { state.OnUpdate(seconds); }
                catch (Exception e)
                {
                    threw = true;
                    InternalCalls.StateMachineComponent_ReportException(id, e, state.GetType().FullName, "OnUpdate");
                }
                updating = Nobody;
                string asked = requested;
                if (asked == null) continue;
                requested = null;
                if (!threw) new StateMachine(id).ChangeState(asked);
            }
        }
    }
}
