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
