#pragma once
// A decoded video: its frames are the layers firstLayer ... lastLayer of texture-array slot arrayIndex.
#include <cstdint>
#include <string>

#include <memory>

#include "assets/IAsset.h"

namespace vesk {

class VideoClip : public IAsset {
public:
    bool LoadFromFile(const std::string& path) override;

    std::int64_t arrayIndex = 0;
    std::int64_t firstLayer = 0;
    std::int64_t lastLayer = 0;
};

// The clip of the running game's registry, cached, else loaded; empty when not available.
std::shared_ptr<VideoClip> GetVideoClip(const std::string& uuid);
// Load and cache; empty when the UUID is already cached, unknown, or fails to load.
std::shared_ptr<VideoClip> LoadVideoClip(const std::string& uuid);

} // namespace vesk
