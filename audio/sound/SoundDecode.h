#pragma once
// Reads a whole sound file into memory as float samples. Internal to the sound layer.
#include <cstddef>

#include "audio/sound/SoundLayer.h"
#include "audio/sound/SoundMixer.h"

namespace vesk {

// On failure `sound` is left empty and the reason, with the path, is on the standard error stream.
SoundResult DecodeSoundFile(const char* path, SoundData& sound);
// The same for a file's bytes already in memory; `path` names them in messages.
SoundResult DecodeSoundBytes(const unsigned char* bytes, std::size_t size, const char* path, SoundData& sound);

} // namespace vesk
