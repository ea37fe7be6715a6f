using Core;
using ScriptCore;

namespace Tests
{
    // Declared in this order on purpose: the field table is sorted by name, the console lines follow
    // the declaration order.
    public class FieldExample : Entity
    {
        public float speed;
        private int hidden = 0;
        public string label = "keep";

        protected double guarded;
        internal ulong shared;
        public Vector3 offset = new Vector3(1.0f, 2.0f, 3.0f);
        public Vector4 tint = new Vector4(0.5f, 0.5f, 0.5f, 1.0f);
        public bool flag;
        public short small;
        public ushort smallUnsigned;
        public char letter;
        public byte raw;
        public long wide;
        public uint unsignedInt;
        public sbyte signedByte;
        public Direction heading;
        public float speedBits;
        public Entity partner;
        public static int counter;
        public const int Limit = 4;

        public int Hidden => hidden;
    }
}
