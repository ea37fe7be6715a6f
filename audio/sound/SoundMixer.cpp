#include "audio/sound/SoundMixer.h"

#include "audio/sound/SoundStream.h"

#include <algorithm>
#include <cstring>

namespace vesk {

namespace {

// A full glide covers 8 * 16 = 128 output frames, about 2.7 ms at 48 kHz.
constexpr int RampSteps = 8;
constexpr int RampStepFrames = 16;

constexpr float Side = 0.70710678f; // -3 dB: a centre or surround channel folded into one side

// Where each input channel of a file sits, in the usual WAV order, as (left, right) gains.
struct SpeakerGain {
    float left, right;
};
constexpr SpeakerGain L{1, 0}, R{0, 1}, C{Side, Side}, Lfe{0, 0}, Ls{Side, 0}, Rs{0, Side}, Cs{0.5f, 0.5f};
// The row is the channel count minus one, the column the channel's place in the frame. Shorter
// rows are filled up with zero gains.
constexpr SpeakerGain Layouts[SoundMaxInputChannels][SoundMaxInputChannels] = {
    {{1, 1}},                       // mono: both sides at full level
    {L, R},                         // stereo
    {L, R, C},                      // 3.0
    {L, R, Ls, Rs},                 // quad
    {L, R, C, Ls, Rs},              // 5.0
    {L, R, C, Lfe, Ls, Rs},         // 5.1
    {L, R, C, Lfe, Cs, Ls, Rs},     // 6.1
    {L, R, C, Lfe, Ls, Rs, Ls, Rs}, // 7.1
};

void MixDirectMono(const float* source, int frames, const Gains& gains, float* out) {
    const float left = gains[0][0], right = gains[1][0];
    for (int i = 0; i < frames; ++i) {
        const float sample = source[i];
        out[2 * i] += left * sample;
        out[2 * i + 1] += right * sample;
    }
}

void MixDirectStereo(const float* source, int frames, const Gains& gains, float* out) {
    const float leftLeft = gains[0][0], leftRight = gains[0][1];
    const float rightLeft = gains[1][0], rightRight = gains[1][1];
    for (int i = 0; i < frames; ++i) {
        const float left = source[2 * i], right = source[2 * i + 1];
        out[2 * i] += leftLeft * left + leftRight * right;
        out[2 * i + 1] += rightLeft * left + rightRight * right;
    }
}

void MixDirectAny(const float* source, int channels, int frames, const Gains& gains, float* out) {
    for (int i = 0; i < frames; ++i) {
        const float* frame = source + i * channels;
        float left = 0, right = 0;
        for (int c = 0; c < channels; ++c) {
            left += gains[0][c] * frame[c];
            right += gains[1][c] * frame[c];
        }
        out[2 * i] += left;
        out[2 * i + 1] += right;
    }
}

// Same rate as the output: source frames map one to one.
void MixDirectRun(const float* source, int channels, int frames, const Gains& gains, float* out) {
    switch (channels) {
    case 1:
        MixDirectMono(source, frames, gains, out);
        break;
    case 2:
        MixDirectStereo(source, frames, gains, out);
        break;
    default:
        MixDirectAny(source, channels, frames, gains, out);
        break;
    }
}
void MixDirect(const SoundData& sound, std::int64_t first, int frames, const Gains& gains, float* out) {
    MixDirectRun(sound.samples.data() + first * sound.channels, sound.channels, frames, gains, out);
}

float Fraction(std::uint64_t position) {
    // The low 32 bits are the part between two frames: position 1.5 has 0x80000000 there and gives
    // 0.5. Values just under a whole frame can round up to 1, which simply yields the next frame.
    return static_cast<float>(position & (FixedOne - 1)) * (1.0f / 4294967296.0f);
}

// One output frame interpolated between two source frames `from` and `to`.
void MixBetween(const float* from, const float* to, int channels, float t, const Gains& gains, float* out) {
    float left = 0, right = 0;
    for (int c = 0; c < channels; ++c) {
        const float sample = from[c] + (to[c] - from[c]) * t;
        left += gains[0][c] * sample;
        right += gains[1][c] * sample;
    }
    out[0] += left;
    out[1] += right;
}

// Resampled by linear interpolation; the caller guarantees every frame read has a successor.
std::uint64_t MixInterpolated(const SoundData& sound, std::uint64_t position, std::uint64_t step, int frames,
                              const Gains& gains, float* out) {
    const int channels = sound.channels;
    for (int i = 0; i < frames; ++i) {
        const float* from = sound.samples.data() + static_cast<std::int64_t>(position >> 32) * channels;
        MixBetween(from, from + channels, channels, Fraction(position), gains, out + 2 * i);
        position += step;
    }
    return position;
}

// The last source frame leads into the first one when looping, else into silence.
void MixLastFrame(const SoundData& sound, const Voice& voice, const Gains& gains, float* out) {
    // Holds the largest supported channel count, because MixBetween reads one value per channel of
    // the sound.
    static const float silence[SoundMaxInputChannels] = {};
    const float* from = sound.samples.data() + (sound.frames - 1) * sound.channels;
    const float* to = voice.looping ? sound.samples.data() : silence;
    MixBetween(from, to, sound.channels, Fraction(voice.position), gains, out);
}

// MixSpan over a streamed sound: frames the reader has not brought yet sound as silence, and the
// voice moves on, so a late reader costs a gap, never the mixer's time. At the output's rate the
// frames go in runs up to the ring's wrap, as MixDirect adds them.
void MixStreamSpan(Voice& voice, const Gains& gains, float* out, int frames) {
    static const float silence[SoundMaxInputChannels] = {};
    const SoundData& sound = *voice.sound;
    const SoundStream& stream = *voice.stream;
    const std::int64_t written = stream.written.load(std::memory_order_acquire);
    const std::uint64_t end = static_cast<std::uint64_t>(sound.frames) << 32;
    int done = 0;
    while (done < frames) {
        if (voice.position >= end) {
            if (!voice.looping) return;
            voice.position %= end;
        }
        const std::int64_t k = voice.streamFrame;
        float* target = out + 2 * done;
        if (voice.step == FixedOne) {
            const std::int64_t index = static_cast<std::int64_t>(voice.position >> 32);
            std::int64_t count = std::min<std::int64_t>(frames - done, sound.frames - index);
            if (k < written) {
                count = std::min({count, written - k, stream.capacity - k % stream.capacity});
                MixDirectRun(stream.Frame(k), sound.channels, static_cast<int>(count), gains, target);
            } else {
                count = 1; // not there yet: one frame of silence, then look again
            }
            voice.position += static_cast<std::uint64_t>(count) << 32;
            voice.streamFrame += count;
            done += static_cast<int>(count);
            continue;
        }
        const float* from = k < written ? stream.Frame(k) : silence;
        const float* to = k + 1 < written ? stream.Frame(k + 1) : silence;
        MixBetween(from, to, sound.channels, Fraction(voice.position), gains, target);
        const std::uint64_t next = voice.position + voice.step;
        voice.streamFrame += static_cast<std::int64_t>((next >> 32) - (voice.position >> 32));
        voice.position = next;
        ++done;
    }
}

// Mixes up to `frames` frames at fixed gains; stops early when a one-shot runs out.
void MixSpan(Voice& voice, const Gains& gains, float* out, int frames) {
    if (voice.stream) {
        MixStreamSpan(voice, gains, out, frames);
        return;
    }
    const SoundData& sound = *voice.sound;
    const std::uint64_t end = static_cast<std::uint64_t>(sound.frames) << 32;
    int done = 0;
    while (done < frames) {
        if (voice.position >= end) {
            if (!voice.looping) return;
            voice.position %= end;
        }
        const int remaining = frames - done;
        float* target = out + 2 * done;
        int count = 1;
        if (voice.step == FixedOne) {
            const std::int64_t index = static_cast<std::int64_t>(voice.position >> 32);
            count = static_cast<int>(std::min<std::int64_t>(remaining, sound.frames - index));
            MixDirect(sound, index, count, gains, target);
            voice.position += static_cast<std::uint64_t>(count) << 32;
        } else {
            const std::uint64_t lastFrame = static_cast<std::uint64_t>(sound.frames - 1) << 32;
            const std::uint64_t withSuccessor =
                voice.position < lastFrame ? (lastFrame - voice.position + voice.step - 1) / voice.step : 0;
            if (withSuccessor > 0) {
                count = static_cast<int>(std::min<std::uint64_t>(remaining, withSuccessor));
                voice.position = MixInterpolated(sound, voice.position, voice.step, count, gains, target);
            } else {
                MixLastFrame(sound, voice, gains, target);
                voice.position += voice.step;
            }
        }
        done += count;
    }
}

// Compares only the channels the sound has; a difference in an unused column is inaudible and must
// not start a glide.
bool SameGains(const Gains& a, const Gains& b, int channels) {
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < channels; ++c)
            if (a[row][c] != b[row][c]) return false;
    return true;
}

void MixVoice(Voice& voice, float masterVolume, float* out, int frames) {
    Gains gains;
    const float level = voice.volume * masterVolume;
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < SoundMaxInputChannels; ++c)
            gains[row][c] = voice.matrix.gain[row][c] * level;

    // A change of volume, panning or master volume on a sounding voice glides over a few
    // milliseconds in small steps instead of jumping, which would click.
    int done = 0;
    if (voice.mixed && !SameGains(voice.lastGains, gains, voice.sound->channels)) {
        for (int step = 1; step <= RampSteps && done < frames; ++step) {
            Gains between;
            const float t = static_cast<float>(step) / RampSteps;
            for (int row = 0; row < 2; ++row)
                for (int c = 0; c < SoundMaxInputChannels; ++c)
                    between[row][c] = voice.lastGains[row][c] + (gains[row][c] - voice.lastGains[row][c]) * t;
            const int count = std::min(RampStepFrames, frames - done);
            MixSpan(voice, between, out + 2 * done, count);
            done += count;
        }
    }
    MixSpan(voice, gains, out + 2 * done, frames - done);
    std::memcpy(voice.lastGains, gains, sizeof gains);
    voice.mixed = true;
    const std::uint64_t end = static_cast<std::uint64_t>(voice.sound->frames) << 32;
    if (!voice.looping && voice.position >= end) voice.state = VoiceState::Finished;
    // The reader may reuse what is behind the frame the next mix starts on (interpolation reads it).
    if (voice.stream) voice.stream->consumed.store(voice.streamFrame, std::memory_order_release);
}

} // namespace

MixMatrix DefaultMixMatrix(int channels) {
    MixMatrix matrix;
    // Keeps the table index in range; an unsupported count gets all-zero gains, which is silence.
    if (channels < 1 || channels > SoundMaxInputChannels) return matrix;
    for (int c = 0; c < channels; ++c) {
        matrix.gain[0][c] = Layouts[channels - 1][c].left;
        matrix.gain[1][c] = Layouts[channels - 1][c].right;
    }
    return matrix;
}

void MixVoices(MixerState& mixer, float* out, int frames) {
    std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    for (Voice& voice : mixer.voices) {
        // A paused voice keeps its position and last gains. If its volume changed meanwhile, it
        // glides from the old level when it resumes.
        if (voice.state != VoiceState::Playing || voice.paused) continue;
        MixVoice(voice, mixer.masterVolume, out, frames);
    }
}

} // namespace vesk
