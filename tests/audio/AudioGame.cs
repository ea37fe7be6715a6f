// The game script of the end-to-end runs: plays a looping tone hard left as the scene starts.
using ScriptCore;

namespace AudioGame
{
    public class Speaker : Entity
    {
        const string Tone = "../Assets/Sounds/tone.wav";

        void OnInit()
        {
            Audio.Play(ID, Tone, 1.0f, true);
            Audio.SetPanning(ID, Tone, -1.0f);
            Log.Write("[AudioGame] playing " + Audio.IsPlaying(Tone));
        }
    }
}
