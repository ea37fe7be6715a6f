// Loops timed by the internal-call benchmark: the same vector copy through an internal call and
// through a plain (non-inlined) managed method.
using System.Runtime.CompilerServices;
using Core;
using ScriptCore;

namespace Bench
{
    public static class CallLoops
    {
        static readonly Vector3[] positions = new Vector3[2000];

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void ManagedGetTranslation(uint entity, out Vector3 translation)
        {
            translation = positions[entity];
        }

        public static float ThroughInternalCall(uint entity, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; i++)
            {
                Vector3 v;
                InternalCalls.TransformComponent_GetTranslation(entity, out v);
                sum += v.X;
            }
            return sum;
        }

        public static float ThroughManagedCall(uint entity, int count)
        {
            positions[entity] = new Vector3(1, 2, 3);
            float sum = 0;
            for (int i = 0; i < count; i++)
            {
                Vector3 v;
                ManagedGetTranslation(entity, out v);
                sum += v.X;
            }
            return sum;
        }
    }
}
