/*
 * Ties a clip's lifetime to its sound in the running game's sound system: loading creates the
 * sound there, destruction releases it, and the two free functions reach clips through
 * AssetManager and the shared registry.
 */
#include "audio/AudioClip.h"

#include "assets/AssetManager.h"
#include "audio/FMODWrapper.h"

namespace vesk {

AudioClip::~AudioClip() {
    if (HasSound()) SoundRelease(sound);
}

bool AudioClip::LoadFromFile(const std::string& path) {
    const FMODWrapper& wrapper = GetFMODWrapper();
    if (!wrapper.Initialised()) return false;
    return SoundSystemCreateSound(wrapper.coreSystem, path.c_str(), sound) == SoundResult::Ok;
}

std::shared_ptr<AudioClip> GetAudioClip(const std::string& uuid) {
    return AssetManager::Get<AudioClip>(GetAssetRegistry().audioClips, uuid);
}

std::shared_ptr<AudioClip> LoadAudioClip(const std::string& uuid) {
    return AssetManager::Load<AudioClip>(GetAssetRegistry().audioClips, uuid);
}

} // namespace vesk
