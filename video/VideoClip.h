#pragma once
// A decoded video: its frames are the layers firstLayer ... lastLayer of texture-array slot arrayIndex.
// The whole clip is decoded, converted to RGB and uploaded when it loads; playing it only picks layers.
#include <cstdint>
#include <memory>
#include <string>

#include "assets/IAsset.h"

namespace vesk {

// Extra layers a slot made for a clip gets beyond the clip's frames, so that a later clip of the
// same size often fits without a copy.
constexpr int VideoSlotHeadroom = 10;

struct AssetRegistry;
struct TextureArrays;

class VideoClip : public IAsset {
public:
    // The clip's frames are layers of `arrays` (none: it finds no slot).
    explicit VideoClip(TextureArrays* arrays = nullptr) : arrays(arrays) {}

    // Decodes every frame of the MPEG-1 file but the last (whose display time ends the clip) into
    // consecutive layers of the texture-array slot of the clip's size. False, with the reason in the
    // engine log, when the file cannot be read or decoded or no slot or storage is left.
    bool LoadFromFile(const std::string& path) override;

    std::int64_t FrameCount() const { return lastLayer - firstLayer + 1; }

    TextureArrays* arrays = nullptr;
    std::int64_t arrayIndex = 0;
    std::int64_t firstLayer = 0;
    std::int64_t lastLayer = 0;
};

// The clip of `assets`, cached, else loaded; empty when not available.
std::shared_ptr<VideoClip> GetVideoClip(AssetRegistry& assets, const std::string& uuid);
// Load and cache; empty when the UUID is already cached, unknown, or fails to load.
std::shared_ptr<VideoClip> LoadVideoClip(AssetRegistry& assets, const std::string& uuid);

} // namespace vesk
