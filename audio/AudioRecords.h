#pragma once
// The sound record an entity plays its clip through.
#include <string>

namespace vesk {

struct AudioSource {
    std::string audioClipUUID;
    bool isPlaying = false;
    bool isLooping = false;
};

} // namespace vesk
