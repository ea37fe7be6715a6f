// Audio calls. Scripts name clips by file path; each call turns the path into the clip's UUID through
// the clip's meta file (writing the meta file first where marked) and hands over to the audio system
// or the sound wrapper.
#include <string>

#include "audio/AudioSystem.h"
#include "audio/FMODWrapper.h"
#include "platform/Log.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

AudioSystem& Audio() { return *Game().systems.audioSystem; }

// Paths whose call writes a missing meta file, and paths that are only read.
std::string ClipWithMeta(MonoString* path) { return ClipUUIDFromPath(ManagedText(path).Str(), true); }
std::string Clip(MonoString* path) { return ClipUUIDFromPath(ManagedText(path).Str(), false); }

vec3 Read(const vec3* value) { return value ? *value : vec3{}; }

// Volumes and pans must be finite numbers: the mixer would carry a NaN into every sample it sums.
bool FiniteVolume(const char* call, Entity entity, float volume) { return AcceptFinite(call, entity, "volume", volume); }

void AudioSystem_PlaySound(Entity entity, MonoString* path, float volume, MonoBoolean loop) {
    if (!FiniteVolume("AudioSystem_PlaySound", entity, volume)) return;
    Guarded("AudioSystem_PlaySound", [&] { Audio().PlaySound(entity, ClipWithMeta(path), volume, loop != 0, 0); });
}

void AudioSystem_PlaySoundWithPanning(Entity entity, MonoString* path, float volume, MonoBoolean loop,
                                      MonoBoolean extra) {
    if (!FiniteVolume("AudioSystem_PlaySoundWithPanning", entity, volume)) return;
    Guarded("AudioSystem_PlaySoundWithPanning",
            [&] { Audio().PlaySound(entity, Clip(path), volume, loop != 0, static_cast<std::uint8_t>(extra)); });
}

void AudioSystem_SpatialSound(Entity entity, MonoString* path, vec3* /*position*/, float volume) {
    if (!FiniteVolume("AudioSystem_SpatialSound", entity, volume)) return;
    Guarded("AudioSystem_SpatialSound", [&] { Audio().SpatialSound(entity, ClipWithMeta(path), volume); });
}

void AudioSystem_StopSound(MonoString* path) {
    Guarded("AudioSystem_StopSound", [&] { Audio().StopClipEverywhere(ClipWithMeta(path)); });
}

void AudioSystem_StopClip(Entity entity, MonoString* path) {
    Guarded("AudioSystem_StopClip", [&] { Audio().StopClipForEntity(entity, Clip(path)); });
}

void AudioSystem_StopAll() {
    Guarded("AudioSystem_StopAll", [] { Audio().StopAll(); });
}

MonoBoolean AudioSystem_ClipIsPlaying(MonoString* path) {
    bool playing = false;
    Guarded("AudioSystem_ClipIsPlaying", [&] { playing = Audio().ClipIsPlaying(Clip(path)); });
    return ToManaged(playing);
}

// The path only gates the call: the volume goes to the clip the entity's source names.
void AudioSystem_UpdateSound(Entity entity, MonoString* path, float volume) {
    if (!FiniteVolume("AudioSystem_UpdateSound", entity, volume)) return;
    if (!path) {
        LogRaw(LogLevel::Error, "[ERROR] C++: filePath is null!");
        return;
    }
    Guarded("AudioSystem_UpdateSound", [&] {
        const std::string text = ManagedText(path).Str();
        if (ClipUUIDFromPath(text, false).empty()) {
            LogRaw(LogLevel::Error, "[ERROR] C++: Could not retrieve UUID from ", text);
            return;
        }
        Audio().UpdateSound(entity, volume);
    });
}

void AudioSystem_SetPanning(Entity entity, MonoString* path, float pan) {
    if (!AcceptFinite("AudioSystem_SetPanning", entity, "pan", pan)) return;
    Guarded("AudioSystem_SetPanning", [&] { Game().audio.SetChannelPanning(entity, Clip(path), pan); });
}

void AudioSystem_DuckAllExcept(Entity entity, MonoString* path, float volume) {
    if (!FiniteVolume("AudioSystem_DuckAllExcept", entity, volume)) return;
    Guarded("AudioSystem_DuckAllExcept", [&] { Audio().DuckAllExcept(entity, Clip(path), volume); });
}

void AudioSystem_RestoreAllVolumes() {
    Guarded("AudioSystem_RestoreAllVolumes", [] { Audio().RestoreAllVolumes(); });
}

void AudioSystem_SetGlobalVolume(float volume) {
    if (AcceptFinite("AudioSystem_SetGlobalVolume", "volume", volume)) Game().audio.SetGlobalVolume(volume);
}

void AudioSystem_SetListener(vec3* position, vec3* velocity, vec3* forward, vec3* up) {
    constexpr const char* call = "AudioSystem_SetListener";
    const vec3 listener[] = {Read(position), Read(velocity), Read(forward), Read(up)};
    if (AcceptFinite(call, "position", listener[0]) && AcceptFinite(call, "velocity", listener[1]) &&
        AcceptFinite(call, "forward direction", listener[2]) && AcceptFinite(call, "up direction", listener[3]))
        Game().audio.SetListener(listener[0], listener[1], listener[2], listener[3]);
}

void AudioSystem_PauseAll() { Game().audio.PauseAll(); }
void AudioSystem_ResumeAll() { Game().audio.ResumeAll(); }

} // namespace

VESK_DEFINE_CALL_FAMILY(Audio)

} // namespace vesk
