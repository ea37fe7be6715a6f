#pragma once
// The software mixer: a fixed table of voices summed into interleaved stereo floats.
// Internal to the sound layer. The mixer reads and writes voices only inside MixVoices; the layer
// changes them only while holding the same lock, so neither side needs more than plain fields.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound/SoundLayer.h"

namespace vesk {

struct SoundStream;

// A sound decoded whole (interleaved float samples), or, streamed, only its form: each voice that
// plays it decodes the file at `path` into a stream of its own.
struct SoundData {
    std::vector<float> samples;
    std::int64_t frames = 0;
    int channels = 0;
    int sampleRate = 0;
    bool streamed = false;
    std::string path;
};

using Gains = float[2][SoundMaxInputChannels];

struct MixMatrix {
    Gains gain = {};
};

MixMatrix DefaultMixMatrix(int channels);

// Positions are 32.32 fixed-point source frames, so pitch stays exact over long loops.
constexpr std::uint64_t FixedOne = std::uint64_t{1} << 32;

enum class VoiceState : std::uint8_t { Free, Playing, Finished };

struct Voice {
    // Shared with the mixer (change only under the lock).
    VoiceState state = VoiceState::Free;
    bool paused = false;
    bool looping = false;
    const SoundData* sound = nullptr;
    SoundStream* stream = nullptr; // a streamed sound's frames for this voice
    std::int64_t streamFrame = 0;  // the stream's frame at the position
    std::uint64_t position = 0;
    std::uint64_t step = FixedOne; // source frames per output frame
    float volume = 1.0f;
    MixMatrix matrix;
    // Mixer's own: the gains of the last mixed block, so a change can glide from them.
    bool mixed = false;
    Gains lastGains = {};
};

struct MixerState {
    Voice voices[SoundMaxChannels];
    float masterVolume = 1.0f;
};

// Overwrites `frames` stereo frames of `out` with the sum of every playing, unpaused voice.
// A one-shot voice that passes its last frame becomes Finished.
void MixVoices(MixerState& mixer, float* out, int frames);

} // namespace vesk
