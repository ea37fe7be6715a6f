// Scripts that play sounds the way game scripts do. The native test sets `step`, runs OnUpdate
// through the script host and checks what the engine did and what the script saw.
using Core;
using ScriptCore;

namespace AudioProbes
{
    public class AudioProbe : Entity
    {
        const string Sounds = "../Assets/Sounds/";
        const string Blip = Sounds + "blip.wav";
        const string A = Sounds + "a.wav";
        const string B = Sounds + "b.wav";

        public int step;
        public uint other;

        public bool neverPlayed = true;
        public bool afterPlay;
        public bool afterEnd;
        public bool afterStop;
        public bool afterStopAll = true;

        void OnUpdate(float seconds)
        {
            switch (step)
            {
                case 0: // a one-shot, then (after it ended) stopped and everything stopped
                    neverPlayed = Audio.IsPlaying(Blip);
                    Audio.Play(ID, Blip, 1.0f, false);
                    afterPlay = Audio.IsPlaying(Blip);
                    break;
                case 1:
                    afterEnd = Audio.IsPlaying(Blip);
                    Audio.Stop(Blip);
                    afterStop = Audio.IsPlaying(Blip);
                    Audio.StopAll();
                    afterStopAll = Audio.IsPlaying(Blip);
                    break;
                case 2: // A then B on one entity, then A stopped everywhere
                    Audio.Play(other, A, 1.0f, true);
                    Audio.Play(other, B, 1.0f, true);
                    Audio.Stop(A);
                    break;
                case 3: // which calls write a missing meta file
                    Audio.Play(ID, Sounds + "play.wav", 1.0f, false);
                    Audio.PlaySpatial(ID, Sounds + "spatial.wav", new Vector3(1, 2, 3), 1.0f);
                    Audio.Stop(Sounds + "stop.wav");
                    Audio.PlayPanned(ID, Sounds + "panned.wav", 1.0f, false);
                    Audio.StopClip(ID, Sounds + "stopclip.wav");
                    Audio.IsPlaying(Sounds + "isplaying.wav");
                    Audio.SetVolume(ID, Sounds + "volume.wav", 0.5f);
                    Audio.SetPanning(ID, Sounds + "panning.wav", 0.5f);
                    Audio.DuckAllExcept(ID, Sounds + "duck.wav", 0.5f);
                    break;
                case 4: // volume through a path that only gates the call
                    Audio.Play(ID, A, 0.8f, true);
                    Audio.SetVolume(ID, null, 0.1f);
                    Audio.SetVolume(ID, Sounds + "no-meta.wav", 0.2f);
                    Audio.SetVolume(ID, B, 0.3f);
                    break;
                case 5:
                    Audio.PlaySpatial(ID, Blip, new Vector3(0, 0, 0), 0.6f);
                    Audio.PlayPanned(other, A, 0.7f, true, true);
                    break;
                case 6: // a duck under a voice, restored
                    Audio.Play(other, A, 0.9f, true);
                    Audio.Play(ID, B, 1.0f, true);
                    Audio.DuckAllExcept(ID, B, 0.25f);
                    break;
                case 7:
                    Audio.RestoreAllVolumes();
                    Audio.SetGlobalVolume(0.75f);
                    break;
                case 8:
                    Audio.Play(ID, A, 1.0f, true);
                    Audio.SetPanning(ID, A, -1.0f);
                    Audio.PauseAll();
                    break;
                case 9:
                    Audio.ResumeAll();
                    break;
                case 10:
                    Audio.StopClip(ID, A);
                    break;
                case 11:
                    Audio.SetListener(new Vector3(1, 2, 3), new Vector3(0, 0, 0), new Vector3(0, 0, 1), new Vector3(0, 1, 0));
                    Audio.SetListener(new Vector3(0, 0, 0), new Vector3(0, 0, 0), new Vector3(0, 0, 0), new Vector3(0, 1, 0));
                    break;
            }
        }
    }
}
