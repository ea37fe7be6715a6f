// A script that reads and writes the test-only Health component, whose class the build writes from
// its table (HealthComponent.cs).
using ScriptCore;

namespace Probes
{
    // Takes a hit of `damage` and turns its shield over on OnInit, and heals to full on OnUpdate.
    public class HealthProbe : Entity
    {
        public float damage;
        public bool hasHealth;
        public float seenCurrent = -1;
        public float seenMax = -1;
        public bool seenShielded;

        void OnInit()
        {
            hasHealth = HasComponent<Health>();
            Health health = GetComponent<Health>();
            if (health == null) return;
            seenCurrent = health.Current;
            seenMax = health.Max;
            seenShielded = health.Shielded;
            health.Current = health.Current - damage;
            health.Shielded = !health.Shielded;
        }

        void OnUpdate(float seconds)
        {
            Health health = GetComponent<Health>();
            health.Max = health.Max + 20;
            health.Current = health.Max;
            health.Current = float.NaN; // refused: the record keeps its value
        }
    }
}
