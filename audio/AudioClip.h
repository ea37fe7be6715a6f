#pragma once
// One sound, decoded whole into memory by the running game's sound system when loaded.
#include <memory>
#include <string>

#include "assets/IAsset.h"
#include "audio/sound/SoundLayer.h"

namespace vesk {

struct AssetRegistry;
class FMODWrapper;

class AudioClip : public IAsset {
public:
    // A clip is decoded by `sound`'s sound system (none: it never loads).
    explicit AudioClip(const FMODWrapper* sound = nullptr) : wrapper(sound) {}
    ~AudioClip() override; // releases the sound, which ends the channels playing it
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    // False before the sound system is initialised, or when the file is not readable audio.
    bool LoadFromFile(const std::string& path) override;
    bool HasSound() const { return sound.id != 0; }

    const FMODWrapper* wrapper = nullptr;
    Sound sound; // id 0 until loaded
};

// The clip of `assets`, cached, else loaded by `sound`; empty when not available.
std::shared_ptr<AudioClip> GetAudioClip(const FMODWrapper& sound, AssetRegistry& assets,
                                        const std::string& uuid);
// Load and cache; empty when the UUID is already cached, unknown, or fails to load.
std::shared_ptr<AudioClip> LoadAudioClip(const FMODWrapper& sound, AssetRegistry& assets,
                                         const std::string& uuid);

} // namespace vesk
