#pragma once
// A decoded video: its frames are the layers firstLayer ... lastLayer of texture-array slot arrayIndex.
#include <cstdint>
#include <string>

#include "assets/IAsset.h"

namespace vesk {

class VideoClip : public IAsset {
public:
    bool LoadFromFile(const std::string& path) override;

    std::int64_t arrayIndex = 0;
    std::int64_t firstLayer = 0;
    std::int64_t lastLayer = 0;
};

} // namespace vesk
