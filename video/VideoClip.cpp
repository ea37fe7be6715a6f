#include "video/VideoClip.h"

#include <iostream>

namespace vesk {

// Decoding arrives with the video work; until then a load fails openly and the clip stays absent.
bool VideoClip::LoadFromFile(const std::string& path) {
    std::cerr << "[VideoClip] Loading videos is not built yet: " << path << "\n";
    return false;
}

} // namespace vesk
