using System;
using System.Collections.Generic;
using Probe;
using ScriptCore;

namespace Tests
{
    // Scene numbers stand for scene files, as a script field cannot hold a path: n is
    // "../Assets/Scenes/Scene<n>.scene", and -1 is /dev/zero, a file that never ends.
    public static class Scenes
    {
        public static string Path(int number)
        {
            return number == -1 ? "/dev/zero" : "../Assets/Scenes/Scene" + number + ".scene";
        }

        // How often the changer of each scene has started, over every scene change of a test.
        public static readonly Dictionary<int, int> starts = new Dictionary<int, int>();

        public static void Forget() { starts.Clear(); }
    }

    // Traces its starts and frames; from OnInit it asks for scene `to` in the first `times` starts of
    // its scene `scene` (every start when `times` is 0, never when `to` is -2).
    public class InitChanger : Entity
    {
        public int scene;
        public int to = -2;
        public int times;

        void OnInit()
        {
            Trace.Write("init " + scene + " " + ID);
            if (to == -2) return;
            int seen;
            Scenes.starts.TryGetValue(scene, out seen);
            Scenes.starts[scene] = seen + 1;
            if (times == 0 || seen < times) Scene.Change(Scenes.Path(to));
        }

        void OnUpdate(float seconds)
        {
            Trace.Write("update " + scene + " " + ID);
        }
    }

    // In its first OnUpdate asks for scene `first`, then (in the same call) for scene `second`
    // unless it is -2, and goes on with its call.
    public class UpdateChanger : Entity
    {
        public int scene;
        public int first;
        public int second = -2;
        bool changed;

        void OnUpdate(float seconds)
        {
            Trace.Write("update " + scene + " " + ID);
            if (changed) return;
            changed = true;
            Scene.Change(Scenes.Path(first));
            if (second != -2) Scene.Change(Scenes.Path(second));
            Trace.Write("after change " + scene);
        }
    }

    // Asks for scene `first`, then scene `second`, when something enters its trigger.
    public class TriggerChanger : Entity
    {
        public int scene;
        public int first;
        public int second;

        protected override void OnTriggerEnter(Entity other)
        {
            Trace.Write("trigger " + scene + " " + ID);
            Scene.Change(Scenes.Path(first));
            Scene.Change(Scenes.Path(second));
        }
    }

    // The same mistake every frame with a message that differs each time.
    public class FrameThrower : Entity
    {
        int frame;

        void OnUpdate(float seconds)
        {
            frame++;
            throw new InvalidOperationException("bad state at frame " + frame);
        }
    }
}
