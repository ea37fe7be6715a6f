using ScriptCore;

namespace SandBox
{
    // The demo's sounds as scripts name them (made at build time, see demo/CMakeLists.txt).
    public static class Sounds
    {
        public const string Music = "../Assets/Generated/Audio/music.ogg";
        public const string Voice = "../Assets/Generated/Audio/voice.wav";
        public const string Coin = "../Assets/Generated/Audio/coin.wav";
        public const string Jump = "../Assets/Generated/Audio/jump.wav";
        public const string Hit = "../Assets/Generated/Audio/hit.wav";

        // How long each clip lasts (seconds): the music comes back up as the clip ends.
        public const float VoiceSeconds = 1.5f;
        public const float CoinSeconds = 0.3f;
        public const float JumpSeconds = 0.2f;
        public const float HitSeconds = 0.45f;

        public const float MusicVolume = 0.6f;
        public const float DuckedMusicVolume = 0.15f;
    }

    // The level's soundtrack on one entity: looping music that ducks under the voice line at the start
    // and under every effect, and comes back up when the last of them has ended.
    public class Soundtrack
    {
        readonly uint owner;
        float duckLeft;

        public Soundtrack(uint owner) { this.owner = owner; }

        public void Start()
        {
            Audio.StopAll(); // a new level: forget what the last one played
            Audio.Play(owner, Sounds.Music, Sounds.MusicVolume, true);
            Play(owner, Sounds.Voice, 1.0f, Sounds.VoiceSeconds, 0.0f);
        }

        // Plays an effect (panned -1 left ... 1 right) with the music ducked under it for `seconds`.
        public void Play(uint entity, string clip, float volume, float seconds, float pan)
        {
            Audio.Play(entity, clip, volume, false);
            if (pan != 0.0f) Audio.SetPanning(entity, clip, pan);
            Audio.DuckAllExcept(entity, clip, Sounds.DuckedMusicVolume);
            if (seconds > duckLeft) duckLeft = seconds;
        }

        public void Update(float seconds)
        {
            if (duckLeft <= 0.0f) return;
            duckLeft -= seconds;
            if (duckLeft <= 0.0f) Audio.RestoreAllVolumes();
        }
    }
}
