#pragma once
// One sound, decoded whole into memory by the running game's sound system when loaded.
#include <memory>
#include <string>

#include "assets/IAsset.h"
#include "audio/sound/SoundLayer.h"

namespace vesk {

class AudioClip : public IAsset {
public:
    AudioClip() = default;
    ~AudioClip() override; // releases the sound, which ends the channels playing it
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    // False before the sound system is initialised, or when the file is not readable audio.
    bool LoadFromFile(const std::string& path) override;
    bool HasSound() const { return sound.id != 0; }

    Sound sound; // id 0 until loaded
};

// The clip of the running game's registry, cached, else loaded; empty when not available.
std::shared_ptr<AudioClip> GetAudioClip(const std::string& uuid);
// Load and cache; empty when the UUID is already cached, unknown, or fails to load.
std::shared_ptr<AudioClip> LoadAudioClip(const std::string& uuid);

} // namespace vesk
