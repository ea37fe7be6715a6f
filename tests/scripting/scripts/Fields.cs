using Core;
using ScriptCore;

namespace Tests
{
    // A public float, a private int and a public string: two fields are exposed.
    public class FieldTrio : Entity
    {
        public float speed;
        private int hidden = 0;
        public string label;

        public int Hidden => hidden;
    }

    // Every kind of field the table knows, and some it does not.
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
