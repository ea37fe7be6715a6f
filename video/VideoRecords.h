#pragma once
// The video player record and where its clip's frames live.
#include <cstdint>
#include <string>

namespace vesk {

// Where a loaded video clip's frames live: a texture-array slot and the layers of its first and last frame.
struct VideoClipFrames {
    std::int64_t arrayIndex = 0;
    std::int64_t firstLayer = 0;
    std::int64_t lastLayer = 0;
};

struct VideoPlayer {
    std::string videoClipUUID;
    VideoClipFrames clip{};
    bool isPlaying = false;
    bool playOnAwake = false;
    bool isLooping = false;
    double elapsed = 0;
    std::uint64_t currentFrame = 0;
    std::uint64_t meshId = 0;
};

} // namespace vesk
