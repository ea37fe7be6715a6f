namespace ScriptCore
{
    // The run the scripts are part of: which frame it is, whether it replays a recording, and random
    // numbers that a replay repeats.
    public static class Game
    {
        static System.Random random;

        // The frame being run: 1 in the first frame, counting on across scene changes.
        public static ulong Frame { get { return InternalCalls.Game_GetFrame(); } }

        // True while the engine replays a recording (vesk --replay FILE).
        public static bool IsReplay { get { return InternalCalls.Game_IsReplay(); } }

        // Seeded from the run's seed, which a recording keeps: a replay draws the same numbers in the
        // same order. Made on first use.
        public static System.Random Random
        {
            get
            {
                if (random == null) random = new System.Random(InternalCalls.Game_GetRandomSeed());
                return random;
            }
        }
    }
}
