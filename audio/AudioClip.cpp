#include "audio/AudioClip.h"

#include <iostream>

#include "assets/AssetManager.h"

namespace vesk {

// Decoding arrives with the sound layer; until then a load fails openly and the clip stays absent.
bool AudioClip::LoadFromFile(const std::string& path) {
    std::cerr << "[AudioClip] Loading sounds is not built yet: " << path << "\n";
    return false;
}

std::shared_ptr<AudioClip> GetAudioClip(const std::string& uuid) {
    return AssetManager::Get<AudioClip>(GetAssetRegistry().audioClips, uuid);
}

std::shared_ptr<AudioClip> LoadAudioClip(const std::string& uuid) {
    return AssetManager::Load<AudioClip>(GetAssetRegistry().audioClips, uuid);
}

} // namespace vesk
