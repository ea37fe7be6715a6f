/*
 * Decodes one sound through the wrapper's sound system and releases it with the clip. The two free
 * functions go through the registry's clip cache and hand the wrapper along for loading.
 */
#include "audio/AudioClip.h"

#include "assets/AssetManager.h"
#include "audio/FMODWrapper.h"

namespace vesk {

AudioClip::~AudioClip() {
    // A clip whose load failed has no sound to release.
    if (HasSound()) SoundRelease(sound);
}

bool AudioClip::LoadFromFile(const std::string& path) {
    if (!wrapper || !wrapper->Initialised()) return false;
    return SoundSystemCreateSound(wrapper->coreSystem, path.c_str(), sound) == SoundResult::Ok;
}

std::shared_ptr<AudioClip> GetAudioClip(const FMODWrapper& sound, AssetRegistry& assets,
                                        const std::string& uuid) {
    return AssetManager::Get<AudioClip>(assets, assets.audioClips, uuid, &sound);
}

std::shared_ptr<AudioClip> LoadAudioClip(const FMODWrapper& sound, AssetRegistry& assets,
                                         const std::string& uuid) {
    return AssetManager::Load<AudioClip>(assets, assets.audioClips, uuid, &sound);
}

} // namespace vesk
