/*
 * Plays, stops and ducks clips on entities by keeping several records in step: the entity's
 * AudioSource, the wrapper's clipUsers table and its channels. PlaySound writes all three and the
 * stop methods take them back. Ducking walks clipUsers and stores the earlier volumes in
 * savedVolumes, which RestoreAllVolumes applies and empties.
 */
#include "audio/AudioSystem.h"

#include <algorithm>
#include <vector>

#include "assets/AssetManager.h"
#include "audio/AudioClip.h"
#include "audio/AudioRecords.h"
#include "ecs/Coordinator.h"
#include "platform/Log.h"

namespace vesk {

AudioSystem::AudioSystem(Coordinator& coordinator, FMODWrapper& sound, AssetRegistry& assets)
    : coordinator(coordinator), sound(sound), assets(assets) {}

void AudioSystem::PlaySound(Entity entity, const std::string& clip, float volume, bool loop, std::uint8_t extra) {
    const std::shared_ptr<AudioClip> audioClip = GetAudioClip(sound, assets, clip);
    if (!audioClip || !audioClip->HasSound()) return;
    // Ids run from 0 to the limit minus 1: with a limit of 100, entity 100 is refused before the
    // component lookup sees it.
    if (entity >= coordinator.EntityLimit()) {
        Log(LogLevel::Warning, "AudioSystem", "PlaySound: ", entity, " is no entity id (0 ... ",
            coordinator.EntityLimit() - 1, "); clip ", clip, " does not play");
        return;
    }

    // An entity has one source, so playing a second clip overwrites the first one's name here,
    // while the first clip's channel runs on under its own key.
    if (AudioSource* source = coordinator.Find<AudioSource>(entity)) {
        source->audioClipUUID = clip;
        source->isPlaying = true;
        source->isLooping = loop;
    } else {
        coordinator.AddComponent(entity, AudioSource{clip, true, loop});
    }
    // Each call appends, so replaying a clip lists the entity more than once. The stop methods use
    // std::erase, which removes all its copies.
    sound.clipUsers[clip].push_back(entity);
    sound.PlayChannel(audioClip->sound, entity, volume, loop, clip, extra);
}

void AudioSystem::SpatialSound(Entity entity, const std::string& clip, float volume) {
    Log(LogLevel::Debug, "DEBUG", "Using Existing Entity: ", entity, " for sound: ", clip);
    PlaySound(entity, clip, volume, false, 0);
}

void AudioSystem::StopClipForEntity(Entity entity, const std::string& clip) {
    if (!coordinator.HasComponent<AudioSource>(entity)) return;
    sound.StopChannel(entity, clip);
    if (auto users = sound.clipUsers.find(clip); users != sound.clipUsers.end()) std::erase(users->second, entity);
    coordinator.RemoveComponent<AudioSource>(entity);
}

void AudioSystem::StopClipEverywhere(const std::string& clip) {
    auto users = sound.clipUsers.find(clip);
    if (users == sound.clipUsers.end()) return;
    // The list is copied because the loop erases entities from the tables, which would invalidate
    // iteration over the original. An entity listed twice is passed over the second time, as its
    // source is gone.
    const std::vector<Entity> entities = users->second;
    for (Entity entity : entities) {
        AudioSource* source = coordinator.Find<AudioSource>(entity);
        if (!source || !source->isPlaying) continue;
        // The source names the clip the entity played last, which need not be `clip`.
        const std::string playing = source->audioClipUUID;
        sound.StopChannel(entity, playing);
        if (auto named = sound.clipUsers.find(playing); named != sound.clipUsers.end()) std::erase(named->second, entity);
        source->isPlaying = false;
        coordinator.RemoveComponent<AudioSource>(entity);
    }
}

void AudioSystem::StopAll() {
    std::vector<std::string> clips;
    clips.reserve(sound.clipUsers.size());
    for (const auto& [clip, users] : sound.clipUsers) clips.push_back(clip);
    for (const std::string& clip : clips) StopClipEverywhere(clip);
    // Stopping empties lists but leaves their clip names as keys. Clearing the table is what makes
    // ClipIsPlaying false again.
    sound.clipUsers.clear();
}

bool AudioSystem::ClipIsPlaying(const std::string& clip) const { return sound.clipUsers.contains(clip); }

void AudioSystem::UpdateSound(Entity entity, float volume) {
    const AudioSource* source = coordinator.Find<AudioSource>(entity);
    if (!source || source->audioClipUUID.empty()) return;
    const std::string& clip = source->audioClipUUID;
    // try_emplace keeps an earlier entry: after calls with 0.8 and then 0.3, the channel plays at
    // 0.3 but 0.8 is what RestoreAllVolumes sets.
    sound.savedVolumes.try_emplace({entity, clip}, volume);
    sound.SetChannelVolume(entity, clip, volume);
}

void AudioSystem::DuckAllExcept(Entity entity, const std::string& clip, float volume) {
    for (const auto& [userClip, users] : sound.clipUsers) {
        for (Entity user : users) {
            if (user == entity && userClip == clip) continue;
            const std::pair<Entity, std::string> key{user, userClip};
            // Only the first duck saves. A channel at 0.8 ducked to 0.2 and then to 0.1 still
            // restores to 0.8; reading the volume again would save 0.2.
            if (!sound.savedVolumes.contains(key)) {
                float current = 0.0f;
                // A user without a readable channel is skipped, so no made-up volume is saved for
                // it.
                if (!sound.GetChannelVolume(user, userClip, current)) continue;
                sound.savedVolumes[key] = current;
            }
            sound.SetChannelVolume(user, userClip, volume);
            Log(LogLevel::Debug, "Duck", "Volume lowered for Entity: ", user, " | Clip: ", userClip);
        }
    }
}

void AudioSystem::RestoreAllVolumes() {
    for (const auto& [key, volume] : sound.savedVolumes) {
        // A channel that ended since it was ducked is no longer found, and the call then does
        // nothing.
        sound.SetChannelVolume(key.first, key.second, volume);
        Log(LogLevel::Debug, "Restore", "Volume restored: Entity ", key.first, " | Clip ", key.second, " -> ",
            volume);
    }
    // Emptied so that the next duck reads the volumes afresh.
    sound.savedVolumes.clear();
}

// The wrapper drops channels that have ended; the entities' AudioSource components and clipUsers
// entries stay until a stop call removes them.
void AudioSystem::Update() { sound.Update(); }

std::string ClipUUIDFromPath(const std::string& path, bool createMissingMeta) {
    if (createMissingMeta && !AssetManager::MetaFileExists(path)) AssetManager::CreateMetaFile(path);
    // The suffix follows the full file name: "a.ogg" has its UUID in "a.ogg.meta".
    return AssetManager::ReadUUIDFromMetaPath(path + ".meta");
}

} // namespace vesk
