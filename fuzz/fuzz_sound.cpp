// The sound decoder (WAV and Ogg, as their file names let it) over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/sound/SoundDecode.h"
#include "fuzz/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::SilenceStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vesk::SoundData sound;
    // Named as a game would name them, so both kinds get past the name check.
    const bool ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
    if (vesk::DecodeSoundBytes(data, size, ogg ? "fuzz.ogg" : "fuzz.wav", sound) == vesk::SoundResult::Ok &&
        sound.samples.size() != static_cast<std::size_t>(sound.frames) * static_cast<std::size_t>(sound.channels))
        __builtin_trap();
    return 0;
}
