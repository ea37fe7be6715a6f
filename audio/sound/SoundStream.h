#pragma once
// A sound decoded while it plays, for one voice: a ring of frames that the reader fills ahead of
// the mixer. Internal to the sound layer. The mixer only reads frames [consumed, written) and moves
// `consumed`; the reader only writes frames up to consumed + capacity and moves `written`, so the
// two never wait for each other.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound/SoundDecode.h"

namespace vesk {

// Sounds longer than this are streamed; shorter ones are decoded whole when loaded.
constexpr double StreamedSoundSeconds = 10.0;
// What a stream holds ahead of the mixer.
constexpr double StreamRingSeconds = 0.5;

struct SoundStream {
    // Shared with the mixer.
    std::vector<float> ring;
    std::int64_t capacity = 0; // frames
    int channels = 0;
    std::atomic<std::int64_t> written{0};  // frames of the stream the reader has put in the ring
    std::atomic<std::int64_t> consumed{0}; // frames the mixer is done with
    std::atomic<bool> looping{
        false}; // the voice's loop mode: at the sound's end the stream goes on from its start
    const float* Frame(std::int64_t k) const { return ring.data() + (k % capacity) * channels; }

    // The reader's own.
    std::string path;
    std::unique_ptr<StreamDecoder, StreamDecoderCloser> decoder;
    std::int64_t soundFrames = 0; // of the sound
    std::int64_t nextFrame = 0;   // of the sound, the next to decode
    bool atEnd = false;           // a one-shot's last frame is in the ring
    bool failed = false;          // the file could not be read again: the rest is silence
};

// A stream of the sound file at `path` (checked when the sound was created), with its first frames
// decoded; null when the file cannot be opened again.
std::unique_ptr<SoundStream> OpenSoundStream(const std::string& path, int channels, int sampleRate,
                                             std::int64_t soundFrames, bool looping);
// Decodes until the ring holds `ahead` frames past what the mixer consumed (at most its capacity).
void FillSoundStream(SoundStream& stream, std::int64_t ahead);

} // namespace vesk
