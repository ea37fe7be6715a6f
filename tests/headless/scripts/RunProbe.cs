using ScriptCore;

namespace Probes
{
    // Reports what a headless run or a replay gives a script, one log line per frame.
    public class RunProbe : Entity
    {
        public int quitAtFrame;   // 0: never quits
        public int quitStatus;
        public int heldFrames;    // frames the A key was seen held
        public float travelled;   // seconds of the frames' time steps

        void OnInit()
        {
            Audio.Play(ID, "../Assets/Sounds/tone.wav", 1.0f, false);
            Log.Write("probe random " + Game.Random.Next(1000000) + " replay " + Game.IsReplay);
        }

        void OnUpdate(float seconds)
        {
            travelled += seconds;
            if (Input.IsKeyDown(KeyCode.A)) heldFrames++;
            Log.Write("probe frame " + Game.Frame + " held " + heldFrames);
            if (quitAtFrame > 0 && Game.Frame == (ulong)quitAtFrame) Application.Quit(quitStatus);
        }
    }
}
