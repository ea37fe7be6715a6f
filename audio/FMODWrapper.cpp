/*
 * Owns the sound system and the table of started channels, grouped by entity and keyed by clip and
 * entity. Both Init variants go through Open, which creates the system and preloads the sound
 * files. PlayChannel adds channels to the table; StopChannel and Update remove them. Without a
 * device nothing pulls sound from the system, so AdvanceOutput must be called to mix it. Shutdown
 * releases the system and forgets the channels.
 */
#include "audio/FMODWrapper.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "assets/AssetManager.h"
#include "audio/AudioClip.h"
#include "platform/Log.h"

namespace vesk {

namespace {

// Side gains below this become silence: a pan of 0.99 gives a left gain of 0.005, which is set to
// 0.
constexpr float PanCutOff = 0.01f;

bool IsPlaying(Channel channel) {
    bool playing = false;
    // A failed query counts as not playing, so a handle that is no longer valid is treated like an
    // ended channel.
    return ChannelIsPlaying(channel, playing) == SoundResult::Ok && playing;
}

// Every ".ogg" and ".wav" file below `root`, in sorted order; unreadable folders are skipped.
std::vector<std::string> SoundFilesBelow(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code error;
    if (!fs::is_directory(root, error)) return files;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    // Incrementing with an error code reports a failure instead of throwing. The walk then ends,
    // and the files found so far are still returned.
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        // A separate code, so that one entry whose type cannot be read is skipped without ending
        // the walk.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string extension = it->path().extension().string();
        // The comparison is case-sensitive: "a.OGG" is not picked up.
        if (extension == ".ogg" || extension == ".wav") files.push_back(it->path().string());
    }
    if (error) Log(LogLevel::Warning, "FMODWrapper", "Cannot walk ", root, " for sounds: ", error.message());
    // Directory order is unspecified; sorting makes the preload order repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

SoundVector ToSound(const vec3& v) { return {v.x, v.y, v.z}; }

} // namespace

// Clip "abc" on entity 7 gives "abc_7".
std::string ChannelKey(const std::string& clip, Entity entity) { return clip + "_" + std::to_string(entity); }

FMODWrapper::~FMODWrapper() { Shutdown(); }

void FMODWrapper::Init(AssetRegistry& assets) { Open(assets, true, 0); }

void FMODWrapper::InitWithoutDevice(AssetRegistry& assets, int sampleRate, const std::string& capturePath) {
    Open(assets, false, sampleRate);
    if (!Initialised() || capturePath.empty()) return;
    // The capture receives the mixer's float samples as they are, with no header, so a reader must
    // know the sample rate and channel count.
    capture = std::fopen(capturePath.c_str(), "wb");
    if (!capture) Log(LogLevel::Warning, "FMODWrapper", "The sound cannot be written to \"", capturePath, "\"");
}

void FMODWrapper::AdvanceOutput(double seconds) {
    // Written as a negated comparison so that NaN is refused along with zero and negative times.
    if (!Initialised() || manualSampleRate <= 0 || !(seconds > 0.0)) return;
    // A minute is more than a frame ever takes; a longer step (a hand-made recording) mixes only that.
    constexpr double LongestMixSeconds = 60.0;
    // The fraction of a frame is carried over: at 48000 Hz a step of 1/144 s is 333.33 frames, so
    // 333 are mixed and 0.33 waits. Dropping it would let the sound fall behind.
    pendingOutputFrames += std::min(seconds, LongestMixSeconds) * manualSampleRate;
    static std::vector<float> scratch;
    while (pendingOutputFrames >= 1.0) {
        // Mixes in blocks of at most 4096 frames: 10000 frames become 4096, 4096 and 1808.
        const int frames = static_cast<int>(std::min(pendingOutputFrames, 4096.0));
        // Two floats per frame, one for each stereo side.
        scratch.resize(static_cast<std::size_t>(frames) * 2);
        SoundSystemMix(coreSystem, scratch.data(), frames);
        if (capture) std::fwrite(scratch.data(), sizeof(float), scratch.size(), capture);
        pendingOutputFrames -= frames;
    }
}

void FMODWrapper::Open(AssetRegistry& assets, bool device, int sampleRate) {
    if (Initialised()) return;
    SoundSystem system;
    if (SoundSystemCreate(system) != SoundResult::Ok) return;
    const SoundResult opened = device ? SoundSystemInitialize(system, SoundChannelCount)
                                      : SoundSystemInitializeManual(system, SoundChannelCount, sampleRate);
    // A rate of 0 marks device output and turns AdvanceOutput into a no-op.
    manualSampleRate = device ? 0 : sampleRate;
    pendingOutputFrames = 0.0;
    if (opened != SoundResult::Ok) {
        // No output at all (the layer said why): loads fail and plays do nothing, as before Init.
        SoundSystemRelease(system);
        return;
    }
    // Must be set before the preload below, because AudioClip::LoadFromFile decodes through the
    // wrapper's coreSystem.
    coreSystem = system;
    SoundSystemGetMasterChannelGroup(coreSystem, masterGroup);

    // Preloaded clips stay cached until the first scene exit empties the caches.
    for (const std::string& path : SoundFilesBelow(SoundAssetRoot)) {
        // A clip is loaded and cached by UUID, so a file without a meta file gets one first.
        if (!AssetManager::MetaFileExists(path)) AssetManager::CreateMetaFile(path);
        LoadAudioClip(*this, assets, AssetManager::ReadUUIDFromMetaPath(path + ".meta"));
    }
}

void FMODWrapper::Shutdown() {
    // The capture is closed before the check below, so the file is closed even when no system is
    // open.
    if (capture) std::fclose(capture);
    capture = nullptr;
    if (!Initialised()) return;
    SoundSystemRelease(coreSystem);
    coreSystem = {};
    masterGroup = {};
    // These handles belong to the released system and must not be used again.
    channels.clear();
}

const Channel* FMODWrapper::FindChannel(Entity entity, const std::string& clip) const {
    auto forEntity = channels.find(entity);
    if (forEntity == channels.end()) return nullptr;
    auto found = forEntity->second.find(ChannelKey(clip, entity));
    // The pointer refers into the table and is valid only until that entry is erased.
    return found == forEntity->second.end() ? nullptr : &found->second;
}

void FMODWrapper::PlayChannel(Sound sound, Entity entity, float volume, bool loop, const std::string& clip,
                              std::uint8_t /*extra*/) {
    if (!Initialised()) return;
    const std::string key = ChannelKey(clip, entity);
    auto& entityChannels = channels[entity];
    // Only a channel that still plays blocks a new start. An ended one that Update has not removed
    // yet is overwritten at the end.
    if (auto existing = entityChannels.find(key); existing != entityChannels.end() && IsPlaying(existing->second)) {
        Log(LogLevel::Debug, "DEBUG C++", "Already playing: ", key);
        return;
    }
    Channel channel;
    // Starts paused so that loop mode and volume are set before anything is heard; the unpause
    // comes last.
    if (SoundSystemPlaySound(coreSystem, sound, true, channel) != SoundResult::Ok || channel.id == 0) {
        // The lookup above may have created an empty table for this entity, which is removed again
        // on failure.
        if (entityChannels.empty()) channels.erase(entity);
        return;
    }
    ChannelSetMode(channel, loop ? ChannelLoopNormal : ChannelLoopOff);
    ChannelSetMode(channel, Channel2D);
    ChannelSetVolume(channel, volume);
    ChannelSetPaused(channel, false);
    entityChannels[key] = channel;
}

void FMODWrapper::StopChannel(Entity entity, const std::string& clip) {
    auto forEntity = channels.find(entity);
    if (forEntity == channels.end()) return;
    const std::string key = ChannelKey(clip, entity);
    auto found = forEntity->second.find(key);
    if (found == forEntity->second.end()) return;
    // A channel that already ended needs no stop, but its entry is still erased.
    if (IsPlaying(found->second)) {
        ChannelStop(found->second);
        LogRaw(LogLevel::Debug, "Stopped sound: ", key);
    }
    forEntity->second.erase(found);
    if (forEntity->second.empty()) channels.erase(forEntity);
}

void FMODWrapper::SetChannelVolume(Entity entity, const std::string& clip, float volume) {
    if (const Channel* channel = FindChannel(entity, clip)) ChannelSetVolume(*channel, volume);
}

bool FMODWrapper::GetChannelVolume(Entity entity, const std::string& clip, float& volume) const {
    const Channel* channel = FindChannel(entity, clip);
    // `volume` may be used only when this returns true.
    return channel && channel->id != 0 && ChannelGetVolume(*channel, volume) == SoundResult::Ok;
}

void FMODWrapper::SetChannelPanning(Entity entity, const std::string& clip, float pan) {
    const Channel* found = FindChannel(entity, clip);
    if (!found || found->id == 0) return;
    const Channel channel = *found;
    pan = std::min(pan, 1.0f);
    ChannelSetMode(channel, Channel2D);
    Sound sound;
    if (ChannelGetCurrentSound(channel, sound) != SoundResult::Ok) return;
    SoundFormat format;
    SoundGetFormat(sound, format);
    pan = std::max(pan, -1.0f);
    // Maps pan -1 ... 1 to two gains that add up to 1: pan 0 gives 0.5 and 0.5, pan 0.5 gives 0.25
    // left and 0.75 right.
    float left = (1.0f - pan) / 2.0f;
    float right = (pan + 1.0f) / 2.0f;
    if (left < PanCutOff) left = 0.0f;
    if (right < PanCutOff) right = 0.0f;
    // Mono feeds its one channel to both sides. Sounds with more than two channels keep the mix
    // they have.
    if (format.channels == 1) {
        const float matrix[2] = {left, right};
        ChannelSetMixMatrix(channel, matrix, 2, 1, 0);
    } else if (format.channels == 2) {
        // One row per output: each side takes only its own input, so panning fades one side and
        // never moves its content across.
        const float matrix[4] = {left, 0.0f, 0.0f, right};
        ChannelSetMixMatrix(channel, matrix, 2, 2, 0);
    }
}

void FMODWrapper::SetAllPaused(bool paused) {
    for (auto& [entity, entityChannels] : channels)
        for (auto& [key, channel] : entityChannels) ChannelSetPaused(channel, paused);
}

void FMODWrapper::PauseAll() { SetAllPaused(true); }
void FMODWrapper::ResumeAll() { SetAllPaused(false); }

void FMODWrapper::SetListener(const vec3& position, const vec3& velocity, const vec3& forward, const vec3& up) {
    if (!Initialised()) return;
    const SoundVector p = ToSound(position), v = ToSound(velocity), f = ToSound(forward), u = ToSound(up);
    const SoundResult result = SoundSystemSet3DListenerAttributes(coreSystem, 0, &p, &v, &f, &u);
    if (result != SoundResult::Ok)
        LogRaw(LogLevel::Error, "FMODWrapper: Failed to set listener attributes - ",
               static_cast<int>(result));
}

void FMODWrapper::SetGlobalVolume(float volume) {
    if (masterGroup.id == 0) return;
    ChannelGroupSetVolume(masterGroup, volume);
    Log(LogLevel::Debug, "FMODWrapper", "Set global volume to ", volume);
}

void FMODWrapper::Update() {
    if (Initialised()) SoundSystemUpdate(coreSystem);
    for (auto forEntity = channels.begin(); forEntity != channels.end();) {
        auto& entityChannels = forEntity->second;
        std::erase_if(entityChannels, [&](const auto& entry) {
            if (entry.second.id != 0 && IsPlaying(entry.second)) return false;
            Log(LogLevel::Debug, "FMODWrapper", "Channel ended: ", ChannelKey(entry.first, forEntity->first));
            return true;
        });
        // Erasing returns the next entry, which keeps the loop valid while entities without
        // channels are removed.
        forEntity = entityChannels.empty() ? channels.erase(forEntity) : std::next(forEntity);
    }
}

} // namespace vesk
