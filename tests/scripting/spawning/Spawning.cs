using Core;
using Probe;
using ScriptCore;

namespace Tests.Spawning
{
    // Frame 1 makes "Made" with a child and gives it a renderer; frame 2 destroys it and looks at what
    // is left; frame 3 searches for it.
    public class MakeAndBreak : Entity
    {
        Entity made;
        Entity child;
        int frame;

        void OnUpdate(float seconds)
        {
            ++frame;
            if (frame == 1)
            {
                made = Create("Made");
                child = Create("Child", made);
                bool drawn = made.AddComponent<Renderer>() != null;
                Trace.Write("made parent " + (child.Parent.ID == made.ID) + " children " + made.Children.Length +
                            " renderer " + drawn + " found " + FindAllByName("Made").Length);
            }
            else if (frame == 2)
            {
                made.Destroy();
                uint childId = child.ID;
                Trace.Write("destroyed alive " + made.IsAlive() + " child " + IsAlive(childId) + " has " +
                            InternalCalls.Entity_HasComponent(made.ID, typeof(Transform)) + " found " +
                            FindAllByName("Made").Length);
                Vector3 first, second;
                InternalCalls.TransformComponent_GetTranslation(made.ID, out first);
                InternalCalls.TransformComponent_GetTranslation(made.ID, out second);
                Trace.Write("reads " + first.X + " " + second.X);
            }
            else if (frame == 3)
            {
                Trace.Write("later found " + FindAllByName("Made").Length + " " + FindAllByName("Child").Length);
            }
        }
    }

    // Keeps a reference over its entity's destruction and the reuse of its id by another entity.
    public class StaleReference : Entity
    {
        Entity first;
        uint firstId;
        int frame;

        void OnUpdate(float seconds)
        {
            ++frame;
            if (frame == 1)
            {
                first = Create("First");
                firstId = first.ID;
                first.Destroy();
            }
            else if (frame == 2)
            {
                Entity second = Create("Second");
                Trace.Write("reused " + (second.ID == firstId) + " stale alive " + first.IsAlive() + " new alive " +
                            second.IsAlive());
                first.Active = false;
                first.Active = false;
                Trace.Write("new active " + second.Active + " raw active " + InternalCalls.Entity_GetActive(firstId) +
                            " stale children " + first.Children.Length);
            }
        }
    }

    // Destroys what it first collides with, in the middle of the physics step; traces its exits.
    public class Breaker : Entity
    {
        protected override void OnCollisionEnter(CollisionInfo info)
        {
            Trace.Write("enter " + ID + " " + info.Other.ID + " alive " + info.Other.IsAlive());
            info.Other.Destroy();
            Trace.Write("destroyed in step alive " + IsAlive(info.Other.ID));
        }

        protected override void OnCollisionExit(CollisionInfo info) { Trace.Write("exit " + ID + " " + info.Other.ID); }
        void OnExit() { Trace.Write("breaker exit " + ID); }
    }

    // The entity a Breaker destroys: says when its script ends.
    public class Broken : Entity
    {
        void OnExit() { Trace.Write("broken exit " + ID); }
        protected override void OnCollisionExit(CollisionInfo info) { Trace.Write("broken collision exit"); }
    }

    // Takes its body out of the simulation in frame 2 and puts it back in frame 4.
    public class Hover : Entity
    {
        int frame;

        void OnUpdate(float seconds)
        {
            ++frame;
            Rigidbody2D body = GetComponent<Rigidbody2D>();
            if (frame == 2) body.Simulated = false;
            if (frame == 4) body.Simulated = true;
            Trace.Write("frame " + frame + " simulated " + body.Simulated);
        }

        protected override void OnTriggerEnter(Entity other) { Trace.Write("hover enter"); }
        protected override void OnTriggerExit(Entity other) { Trace.Write("hover exit"); }
    }

    // Instantiates the prefab `prefab` names (0: Crate.prefab by path, 1: by UUID, 2: missing, 3: broken)
    // twice in OnInit.
    public class Placer : Entity
    {
        public int prefab;

        void OnInit()
        {
            string name = prefab == 0 ? "../Assets/Crate.prefab" : prefab == 1 ? "0-crate-prefab-uuid"
                        : prefab == 2 ? "../Assets/Missing.prefab" : "../Assets/Broken.prefab";
            Entity a = Instantiate(name, new Vector2(100, 50));
            Entity b = Instantiate(name, new Vector2(300, 50), this);
            if (a == null || b == null)
            {
                Trace.Write("no copy " + (a == null) + " " + (b == null));
                return;
            }
            Trace.Write("copies " + a.GetType().Name + " children " + a.Children.Length + " " + b.Children.Length +
                        " under " + (b.Parent.ID == ID));
        }
    }

    // A prefab's script: traces its start with its scene parameter.
    public class CrateScript : Entity
    {
        public int weight;

        void OnInit() { Trace.Write("crate init " + weight + " children " + Children.Length); }
    }

    // Creates entities until none is given; traces how many.
    public class Filler : Entity
    {
        void OnInit()
        {
            int made = 0;
            while (Create("Filler " + made) != null && made < 100000) ++made;
            Trace.Write("filled " + made + " then " + (Create("One more") == null));
        }
    }

    // Finds entities by name and component, in id order.
    public class Finder : Entity
    {
        void OnInit()
        {
            string names = "";
            foreach (Entity e in FindAllByName("Twin")) names += " " + e.ID;
            string bodies = "";
            foreach (Entity e in FindAllWith<Rigidbody2D>()) bodies += " " + e.ID;
            Trace.Write("twins" + names + " bodies" + bodies + " missing " + FindAllByName("Nobody").Length);
        }
    }
}
