// The game script of the frame time run: one frame stalls for 1.2 s, and the frame after it says
// what time it was given.
using System.Globalization;
using System.Threading;
using ScriptCore;

namespace StallGame
{
    public class Staller : Entity
    {
        int frame;
        bool stalled;
        bool told;

        void OnUpdate(float seconds)
        {
            ++frame;
            if (stalled && !told)
            {
                Log.Write("[StallGame] after the stall: " + seconds.ToString("R", CultureInfo.InvariantCulture));
                told = true;
            }
            if (frame == 30)
            {
                Thread.Sleep(1200);
                stalled = true;
            }
        }
    }
}
