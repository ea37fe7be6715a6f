using System;
using Core;
using ScriptCore;

namespace SandBox
{
    // Drops a crate made from a prefab every `interval` seconds at (x, y), a little to the side each
    // time. The crates are triggers: they fall through the level as debris, touching nothing, and go
    // when they have fallen out of it (FallingCrate).
    public class CrateSpawner : Entity
    {
        public float interval = 2.5f;
        public float x;
        public float y;
        public string prefab = "1a2960e2f10-c4a7e0f1b2d3e4f5-0a1b2c3d4e5f6071"; // Assets/Prefabs/Crate.prefab

        float untilNext;
        int dropped;

        void OnUpdate(float seconds)
        {
            untilNext -= seconds;
            if (untilNext > 0.0f) return;
            untilNext = interval;
            float side = (dropped++ % 5 - 2) * 30.0f;
            if (Instantiate(prefab, new Vector2(x + side, y)) == null) interval = float.MaxValue; // said once in the log
        }
    }

    // A crate that leaves the level: destroyed below `lowest` (under the ground, still inside the
    // physics grid, which stops bodies that leave it), or after `lifetime` seconds.
    public class FallingCrate : Entity
    {
        public float lowest = -1100.0f;
        public float lifetime = 30.0f;

        Transform transform;
        float age;

        void OnInit() { transform = GetComponent<Transform>(); }

        void OnUpdate(float seconds)
        {
            age += seconds;
            if (age > lifetime || (transform != null && transform.Translation.Y < lowest)) Destroy();
        }
    }
}
