#pragma once
// One sound, decoded whole into memory when loaded.
#include <string>

#include <memory>

#include "assets/IAsset.h"

namespace vesk {

class AudioClip : public IAsset {
public:
    bool LoadFromFile(const std::string& path) override;
};

// The clip of the running game's registry, cached, else loaded; empty when not available.
std::shared_ptr<AudioClip> GetAudioClip(const std::string& uuid);
// Load and cache; empty when the UUID is already cached, unknown, or fails to load.
std::shared_ptr<AudioClip> LoadAudioClip(const std::string& uuid);

} // namespace vesk
