using System.Runtime.CompilerServices;

namespace Probe
{
    // Lines the test scripts report back to the C++ test, which registers Write.
    public static class Trace
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Write(string line);
    }
}
