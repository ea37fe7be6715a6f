using System;
using Core;

namespace ScriptCore
{
    // The base of every script class. The engine creates a script object with its parameterless
    // constructor first and then runs Entity(uint) on it with the entity id, so ID is still InvalidID
    // inside a script's own constructor and is set from OnInit on.
    //
    // Contact events arrive through the ...CPP methods and are passed on to the overridable
    // OnCollisionEnter/Stay/Exit(CollisionInfo) and OnTriggerEnter/Stay/Exit(Entity other).
    public class Entity
    {
        // No entity: the value internal calls return when they find nothing.
        public const uint InvalidID = 0xFFFFFFFF;

        public readonly uint ID = InvalidID;

        protected Entity() { }

        // Also usable by scripts as a plain handle on any entity id.
        public Entity(uint id) { ID = id; }

        public bool IsValid => ID != InvalidID;

        public bool Active
        {
            get => InternalCalls.Entity_GetActive(ID);
            set => InternalCalls.Entity_SetActive(ID, value);
        }

        public bool HasComponent<T>() where T : Component => InternalCalls.Entity_HasComponent(ID, typeof(T));

        // A view of the entity's component, or null when the entity has none of that type.
        public T GetComponent<T>() where T : Component, new() =>
            HasComponent<T>() ? Component.Create<T>(ID) : null;

        // Gives the entity a state machine (keeping one it has) and returns a view of it, or null.
        public StateMachine AddStateMachine() => StateMachine.Create(ID);

        // The script object of an entity when it has one, else a plain handle on the id.
        public static Entity FromID(uint id)
        {
            if (InternalCalls.GetScriptInstance(id) is Entity scripted)
                return scripted;
            return new Entity(id);
        }

        // The script object of the entity, cast to the script class; null when it has none or another class.
        public T As<T>() where T : Entity => InternalCalls.GetScriptInstance(ID) as T;

        public static Entity FindByName(string name)
        {
            uint id = InternalCalls.Entity_FindEntityByName(name);
            return id == InvalidID ? null : FromID(id);
        }

        protected virtual void OnCollisionEnter(CollisionInfo info) { }
        protected virtual void OnCollisionStay(CollisionInfo info) { }
        protected virtual void OnCollisionExit(CollisionInfo info) { }
        protected virtual void OnTriggerEnter(Entity other) { }
        protected virtual void OnTriggerStay(Entity other) { }
        protected virtual void OnTriggerExit(Entity other) { }

        // Called by the engine during the physics step.
        private void OnCollisionEnterCPP(CollisionInfo info) => OnCollisionEnter(info);
        private void OnCollisionStayCPP(CollisionInfo info) => OnCollisionStay(info);
        private void OnCollisionExitCPP(CollisionInfo info) => OnCollisionExit(info);
        private void OnTriggerEnterCPP(uint other) => OnTriggerEnter(FromID(other));
        private void OnTriggerStayCPP(uint other) => OnTriggerStay(FromID(other));
        private void OnTriggerExitCPP(uint other) => OnTriggerExit(FromID(other));

        public override bool Equals(object obj) => obj is Entity other && other.ID == ID;
        public override int GetHashCode() => ID.GetHashCode();
        public override string ToString() => GetType().Name + "(" + ID + ")";
    }
}
