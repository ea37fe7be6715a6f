#include "audio/AudioClip.h"

#include <iostream>

namespace vesk {

// Decoding arrives with the sound layer; until then a load fails openly and the clip stays absent.
bool AudioClip::LoadFromFile(const std::string& path) {
    std::cerr << "[AudioClip] Loading sounds is not built yet: " << path << "\n";
    return false;
}

} // namespace vesk
