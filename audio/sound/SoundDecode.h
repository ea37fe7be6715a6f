#pragma once
// Reads a whole sound file into memory as float samples, or opens it to be decoded a block at a
// time while it plays. Internal to the sound layer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/sound/SoundLayer.h"
#include "audio/sound/SoundMixer.h"

namespace vesk {

// On failure `sound` is left empty and the reason, with the path, is on the standard error stream.
SoundResult DecodeSoundFile(const char* path, SoundData& sound);
// The same for a file's bytes already in memory; `path` names them in messages.
SoundResult DecodeSoundBytes(const unsigned char* bytes, std::size_t size, const char* path, SoundData& sound);
// Checks the file as DecodeSoundFile does, reading only its header (and a WAV's first chunks):
// `sound` gets its frames, channels and rate, and no samples.
SoundResult InspectSoundFile(const char* path, SoundData& sound);

// A file opened again for one channel that plays it while it is decoded.
struct StreamDecoder;
struct StreamDecoderCloser {
    void operator()(StreamDecoder* decoder) const;
};
std::unique_ptr<StreamDecoder, StreamDecoderCloser> OpenStreamDecoder(const char* path);
// Up to `frames` interleaved frames into `out`; fewer (0) at the end or on a read error.
std::int64_t ReadStreamFrames(StreamDecoder& decoder, float* out, std::int64_t frames);
bool RewindStream(StreamDecoder& decoder);

} // namespace vesk
