#include "video/VideoClip.h"

#include <iostream>

#include "assets/AssetManager.h"

namespace vesk {

// Decoding arrives with the video work; until then a load fails openly and the clip stays absent.
bool VideoClip::LoadFromFile(const std::string& path) {
    std::cerr << "[VideoClip] Loading videos is not built yet: " << path << "\n";
    return false;
}

std::shared_ptr<VideoClip> GetVideoClip(const std::string& uuid) {
    return AssetManager::Get<VideoClip>(GetAssetRegistry().videoClips, uuid);
}

std::shared_ptr<VideoClip> LoadVideoClip(const std::string& uuid) {
    return AssetManager::Load<VideoClip>(GetAssetRegistry().videoClips, uuid);
}

} // namespace vesk
