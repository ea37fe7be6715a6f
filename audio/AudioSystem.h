#pragma once
// Sounds played on entities: the AudioSource components, which entities use which clip (so a clip
// can be stopped or ducked everywhere) and the volumes a duck saved. Clips are named by UUID.
#include <cstdint>
#include <string>

#include "audio/FMODWrapper.h"
#include "ecs/System.h"
#include "ecs/Types.h"

namespace vesk {

class Coordinator;

class AudioSystem : public System {
public:
    AudioSystem(Coordinator& coordinator, FMODWrapper& sound, AssetRegistry& assets);

    // Loads the clip if needed, records it in the entity's AudioSource (adding one) and among the
    // clip's users, then starts the channel. Even an "Already playing" refusal is recorded.
    void PlaySound(Entity entity, const std::string& clip, float volume, bool loop, std::uint8_t extra);
    // "[DEBUG] Using Existing Entity: ", then a one-shot PlaySound.
    void SpatialSound(Entity entity, const std::string& clip, float volume);
    // Stops the entity's channel of the clip and removes its AudioSource.
    void StopClipForEntity(Entity entity, const std::string& clip);
    // For every user of the clip whose source plays: stops the clip its source names now and removes
    // the source.
    void StopClipEverywhere(const std::string& clip);
    // Every clip everywhere; the users table is emptied.
    void StopAll();
    // Whether the clip was played since the last StopAll (not whether it is audible).
    bool ClipIsPlaying(const std::string& clip) const;
    // Sets the volume of the clip the entity's source names; the first value is kept for restoring.
    void UpdateSound(Entity entity, float volume);
    // Lowers every channel of every user to `volume`, except (entity, clip), saving the volume each
    // had before its first duck.
    void DuckAllExcept(Entity entity, const std::string& clip, float volume);
    void RestoreAllVolumes();
    // Once per fixed step. A source loaded with "isPlaying" set starts nothing: sounds start from scripts.
    void Update();

    Coordinator& coordinator;
    FMODWrapper& sound;
    AssetRegistry& assets;
};

// The clip UUID that a script's path names, from the path's meta file; with `createMissingMeta` the
// meta file is written first when it is missing. Empty when there is no UUID.
std::string ClipUUIDFromPath(const std::string& path, bool createMissingMeta);

} // namespace vesk
