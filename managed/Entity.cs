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

        // The id's generation when this reference was made: an id destroyed and handed out again has
        // another, so the reference does not reach the new entity.
        private readonly uint generation;
        private bool staleReported;

        protected Entity() { }

        // Also usable by scripts as a plain handle on any entity id.
        public Entity(uint id)
        {
            ID = id;
            generation = InternalCalls.Entity_GetGeneration(id);
        }

        public bool IsValid => ID != InvalidID;

        // Whether this reference still names the entity it was made for. A call through a stale one
        // does nothing and says so once.
        private bool Current()
        {
            if (ID == InvalidID || InternalCalls.Entity_IsCurrent(ID, generation))
                return true;
            if (!staleReported)
            {
                staleReported = true;
                InternalCalls.Entity_ReportStale(ID);
            }
            return false;
        }

        public bool Active
        {
            get => Current() && InternalCalls.Entity_GetActive(ID);
            set { if (Current()) InternalCalls.Entity_SetActive(ID, value); }
        }

        public bool HasComponent<T>() where T : Component => Current() && InternalCalls.Entity_HasComponent(ID, typeof(T));

        // A view of the entity's component, or null when the entity has none of that type.
        public T GetComponent<T>() where T : Component, new() =>
            HasComponent<T>() ? Component.Create<T>(ID) : null;

        // Gives the entity a component of that kind with its defaults (keeping one it has) and returns a
        // view of it; null when the kind cannot be added. The systems see it at once.
        public T AddComponent<T>() where T : Component, new() =>
            Current() && InternalCalls.Entity_AddComponent(ID, typeof(T)) ? Component.Create<T>(ID) : null;

        // Takes the component away (every entity keeps its Transform); false when it had none.
        public bool RemoveComponent<T>() where T : Component => Current() && InternalCalls.Entity_RemoveComponent(ID, typeof(T));

        // Destroys the entity and its children. They read as gone at once (IsAlive false, no
        // components) and are destroyed after the physics step or the scripts' update that asked.
        public void Destroy()
        {
            if (Current()) InternalCalls.Entity_Destroy(ID);
        }

        // Whether the entity this reference was made for is still alive.
        public bool IsAlive() => ID != InvalidID && InternalCalls.Entity_IsCurrent(ID, generation);

        // Whether the id names a living entity now (whichever entity that is).
        public static bool IsAlive(uint id) => InternalCalls.Entity_IsAlive(id);

        // The entity's children in id order (empty for a stale reference).
        public Entity[] Children => Current() ? Results(InternalCalls.Entity_GetChildren(ID)) : new Entity[0];

        // The entity's parent, or null for a root.
        public Entity Parent
        {
            get
            {
                if (!Current()) return null;
                uint parent = InternalCalls.Entity_GetParent(ID);
                return parent == InvalidID ? null : FromID(parent);
            }
        }

        // A new entity with a default Name (this name) and Transform, under `parent` when one is given;
        // null when the limit of entities is reached.
        public static Entity Create(string name = "Unnamed Entity", Entity parent = null)
        {
            if (parent != null && !parent.Current()) return null;
            uint id = InternalCalls.Entity_Create(name, parent == null ? InvalidID : parent.ID);
            return id == InvalidID ? null : new Entity(id);
        }

        // A copy of the prefab (its UUID or its path) with its root at `position`; the root (its script
        // object when it has one), or null when the prefab is missing or broken.
        public static Entity Instantiate(string prefab, Vector2 position) => Instantiate(prefab, position, null);

        public static Entity Instantiate(string prefab, Vector2 position, Entity parent)
        {
            if (parent != null && !parent.Current()) return null;
            uint id = InternalCalls.Entity_Instantiate(prefab, ref position, parent == null ? InvalidID : parent.ID);
            return id == InvalidID ? null : FromID(id);
        }

        // Every living entity of that name, in id order.
        public static Entity[] FindAllByName(string name) => Results(InternalCalls.Entity_FindAllByName(name));

        // Every living entity with a component of that kind, in id order.
        public static Entity[] FindAllWith<T>() where T : Component => Results(InternalCalls.Entity_FindAllWith(typeof(T)));

        private static Entity[] Results(int count)
        {
            uint[] ids = new uint[count];
            for (int i = 0; i < count; ++i) ids[i] = InternalCalls.Entity_QueryResult(i);
            Entity[] entities = new Entity[count];
            for (int i = 0; i < count; ++i) entities[i] = FromID(ids[i]);
            return entities;
        }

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
