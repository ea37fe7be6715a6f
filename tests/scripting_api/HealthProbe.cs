// The C# side of the test-only Health component: its class (in the engine, the build writes the
// properties from the component table) and a script that reads and writes it.
using System.Runtime.CompilerServices;
using ScriptCore;

namespace Probes
{
    static class HealthCalls
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Health_GetCurrent(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Health_SetCurrent(uint entity, float current);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float Health_GetMax(uint entity);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Health_SetMax(uint entity, float max);
    }

    public class Health : Component
    {
        public float Current
        {
            get { return HealthCalls.Health_GetCurrent(EntityID); }
            set { HealthCalls.Health_SetCurrent(EntityID, value); }
        }

        public float Max
        {
            get { return HealthCalls.Health_GetMax(EntityID); }
            set { HealthCalls.Health_SetMax(EntityID, value); }
        }
    }

    // Takes a hit of `damage` on OnInit, and heals to full on OnUpdate.
    public class HealthProbe : Entity
    {
        public float damage;
        public bool hasHealth;
        public float seenCurrent = -1;
        public float seenMax = -1;

        void OnInit()
        {
            hasHealth = HasComponent<Health>();
            Health health = GetComponent<Health>();
            if (health == null) return;
            seenCurrent = health.Current;
            seenMax = health.Max;
            health.Current = health.Current - damage;
        }

        void OnUpdate(float seconds)
        {
            Health health = GetComponent<Health>();
            health.Max = health.Max + 20;
            health.Current = health.Max;
        }
    }
}
