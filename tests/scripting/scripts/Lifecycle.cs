using System;
using System.Runtime.InteropServices;
using Core;
using Probe;
using ScriptCore;

namespace Tests
{
    // Reports every lifecycle step with the values it sees at that moment.
    public class Lifecycle : Entity
    {
        public float speed;
        public int count;
        public float intBits;
        public Vector2 direction = new Vector2(3.0f, 4.0f);
        public Entity target;

        public Lifecycle()
        {
            Trace.Write("ctor " + ID + " speed=" + speed);
        }

        void OnInit()
        {
            string targetText = target == null ? "null" : target.GetType().Name + ":" + target.ID;
            Trace.Write("init " + ID + " speed=" + speed + " count=" + count + " direction=" + direction +
                      " target=" + targetText);
        }

        void OnUpdate(float seconds)
        {
            Trace.Write("update " + ID + " " + seconds);
        }

        // Reads its own component: the scene's records still exist while it ends.
        void OnExit()
        {
            Trace.Write("exit " + ID + " speed=" + speed + " x=" + GetComponent<Transform>().Translation.X);
        }

        protected override void OnCollisionEnter(CollisionInfo info)
        {
            Trace.Write("collision-enter " + ID + " self=" + info.Self + " other=" + info.OtherID + " normal=" + info.Normal);
        }

        protected override void OnCollisionStay(CollisionInfo info)
        {
            Trace.Write("collision-stay " + ID + " other=" + info.OtherID);
        }

        protected override void OnCollisionExit(CollisionInfo info)
        {
            Trace.Write("collision-exit " + ID + " other=" + info.OtherID);
        }

        protected override void OnTriggerEnter(Entity other)
        {
            Trace.Write("trigger-enter " + ID + " other=" + other.GetType().Name + ":" + other.ID);
        }

        protected override void OnTriggerStay(Entity other)
        {
            Trace.Write("trigger-stay " + ID + " other=" + other.ID);
        }

        protected override void OnTriggerExit(Entity other)
        {
            Trace.Write("trigger-exit " + ID + " other=" + other.ID);
        }
    }

    // Inherits every lifecycle method from its parent script.
    public class LifecycleChild : Lifecycle
    {
    }

    public class Thrower : Entity
    {
        void OnInit()
        {
            Trace.Write("init-throw " + ID);
            throw new InvalidOperationException("thrown by entity " + ID);
        }

        void OnUpdate(float seconds)
        {
            Trace.Write("update-throw " + ID);
            throw new Exception("update failed");
        }

        void OnExit()
        {
            Trace.Write("exit-throw " + ID);
            throw new Exception("exit failed");
        }
    }

    // The frame time is a float: this one is refused, not called with a misread value.
    public class WrongUpdate : Entity
    {
        void OnUpdate(double seconds)
        {
            Trace.Write("wrong-update " + seconds);
        }
    }

    public class ThrowingConstructor : Entity
    {
        public ThrowingConstructor()
        {
            throw new ArgumentException("constructor refused");
        }

        void OnInit()
        {
            Trace.Write("init-after-throwing-ctor " + ID);
        }

        void OnUpdate(float seconds)
        {
            Trace.Write("update-after-throwing-ctor " + ID);
        }
    }

    // Neither can become a script object.
    public class NeedsArguments : Entity
    {
        public NeedsArguments(int value) { }
    }

    public abstract class AbstractScript : Entity
    {
    }

    // The sizes the engine relies on when it copies these values in and out.
    public class LayoutProbe : Entity
    {
        void OnInit()
        {
            Trace.Write("sizes " + Marshal.SizeOf(typeof(CollisionInfo)) + " " + Marshal.SizeOf(typeof(Vector2)) + " " +
                        Marshal.SizeOf(typeof(Vector3)) + " " + Marshal.SizeOf(typeof(Vector4)) + " " +
                        Marshal.OffsetOf(typeof(CollisionInfo), "Normal") + " " + Marshal.OffsetOf(typeof(CollisionInfo), "Depth"));
        }
    }

    public enum Direction
    {
        North,
        South,
    }
}

namespace ScriptCore
{
    // The game assembly may keep scripts inside ScriptCore.Physics; they go by their simple name.
    public class Physics
    {
        public class NestedScript : Entity
        {
            void OnInit()
            {
                Trace.Write("nested-init " + ID);
            }
        }
    }
}
