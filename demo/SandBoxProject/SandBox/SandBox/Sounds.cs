using ScriptCore;

namespace SandBox
{
    // The demo's sounds as scripts name them (made at build time, see demo/CMakeLists.txt), and the
    // level's soundtrack: looping music that ducks under a short voice line when the level starts.
    public static class Sounds
    {
        public const string Music = "../Assets/Generated/Audio/music.ogg";
        public const string Voice = "../Assets/Generated/Audio/voice.wav";
        public const string Coin = "../Assets/Generated/Audio/coin.wav";
        public const string Jump = "../Assets/Generated/Audio/jump.wav";
        public const string Hit = "../Assets/Generated/Audio/hit.wav";

        // The voice line's length: the music comes back up as it ends.
        public const float VoiceSeconds = 1.5f;
        public const float MusicVolume = 0.6f;
        public const float DuckedMusicVolume = 0.15f;
    }

    // Plays the music on its entity for the whole level, and the voice line over it at the start.
    public class Soundtrack
    {
        readonly uint owner;
        float voiceLeft;

        public Soundtrack(uint owner) { this.owner = owner; }

        public void Start()
        {
            Audio.StopAll(); // a new level: forget what the last one played
            Audio.Play(owner, Sounds.Music, Sounds.MusicVolume, true);
            Audio.Play(owner, Sounds.Voice, 1.0f, false);
            Audio.DuckAllExcept(owner, Sounds.Voice, Sounds.DuckedMusicVolume);
            voiceLeft = Sounds.VoiceSeconds;
        }

        public void Update(float seconds)
        {
            if (voiceLeft <= 0.0f) return;
            voiceLeft -= seconds;
            if (voiceLeft <= 0.0f) Audio.RestoreAllVolumes();
        }
    }
}
