using System.Runtime.InteropServices;
using Core;

namespace ScriptCore
{
    // What a script learns about one collision contact, as the physics step hands it over: eleven
    // 32-bit words followed by two reserved words (52 bytes in all). Taken from the receiving side:
    // Normal points from Self towards Other.
    [StructLayout(LayoutKind.Sequential, Size = 52)]
    public struct CollisionInfo
    {
        public uint Self;
        public uint OtherID;
        public Vector2 Impulse;
        public Vector2 RelativeVelocity;
        public Vector2 Point;
        public Vector2 Normal;
        // Penetration depth along Normal; negative when the boxes meet within the step but do not overlap yet.
        public float Depth;
        private uint reserved0;
        private uint reserved1;

        // The other entity: its script object when it has one, otherwise a plain handle on its id.
        public Entity Other => Entity.FromID(OtherID);
    }
}
