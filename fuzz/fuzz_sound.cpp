// The sound decoder (WAV, Ogg Vorbis and whatever else libsndfile reads) over any bytes.
#include <cstddef>
#include <cstdint>

#include "audio/sound/SoundDecode.h"
#include "fuzz/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::SilenceStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vesk::SoundData sound;
    if (vesk::DecodeSoundBytes(data, size, "fuzz.wav", sound) == vesk::SoundResult::Ok &&
        sound.samples.size() != static_cast<std::size_t>(sound.frames) * static_cast<std::size_t>(sound.channels))
        __builtin_trap();
    return 0;
}
