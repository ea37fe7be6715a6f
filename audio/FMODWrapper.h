#pragma once
// The running game's sound: the sound system, the channels it started (named by entity and clip
// UUID, never by handle), and the books the audio system keeps about which entities use which clip
// and which volumes a duck saved. Main thread only.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/sound/SoundLayer.h"
#include "ecs/Types.h"
#include "platform/Math.h"

namespace vesk {

struct AssetRegistry;

inline constexpr int SoundChannelCount = 32;
inline constexpr const char* SoundAssetRoot = "../Assets";

// "<clip uuid>_<entity>": an entity plays several clips at once, but one clip only once.
std::string ChannelKey(const std::string& clip, Entity entity);

class FMODWrapper {
public:
    FMODWrapper() = default;
    ~FMODWrapper(); // Shutdown
    FMODWrapper(const FMODWrapper&) = delete;
    FMODWrapper& operator=(const FMODWrapper&) = delete;

    // Opens the sound output (SDL's dummy driver when there is no device) and preloads every ".ogg"
    // and ".wav" under "../Assets" into `assets`, writing meta files where they are missing.
    void Init(AssetRegistry& assets);
    // The same with no device: the sound advances only by AdvanceOutput, on the calling thread, so a
    // replay hears channels end on the same frames every time.
    // With a `capturePath` the mix is written there as SDL's disk driver writes it (stereo 32-bit
    // float frames, no header).
    void InitWithoutDevice(AssetRegistry& assets, int sampleRate, const std::string& capturePath = {});
    // Without a device: mixes `seconds` of output (the frame's time step) into the capture, if any.
    void AdvanceOutput(double seconds);
    // Releases the sound system; every channel ends. Init may run again afterwards.
    void Shutdown();
    bool Initialised() const { return coreSystem.id != 0; }

    // Starts `sound` for (entity, clip) unless that channel still plays ("[DEBUG C++] Already playing: ").
    // The extra byte is accepted and not used.
    void PlayChannel(Sound sound, Entity entity, float volume, bool loop, const std::string& clip,
                     std::uint8_t extra);
    // Stops the channel ("Stopped sound: " when it was playing) and forgets it.
    void StopChannel(Entity entity, const std::string& clip);
    void SetChannelVolume(Entity entity, const std::string& clip, float volume);
    // False when there is no such channel.
    bool GetChannelVolume(Entity entity, const std::string& clip, float& volume) const;
    // -1 full left, 0 half the level to each side, 1 full right; below 0.01 a side is silent.
    // Mono and stereo sounds only; others keep their mix.
    void SetChannelPanning(Entity entity, const std::string& clip, float pan);
    void PauseAll();
    void ResumeAll();
    void SetListener(const vec3& position, const vec3& velocity, const vec3& forward, const vec3& up);
    // Scales everything ("[FMODWrapper] Set global volume to "); nothing before Init.
    void SetGlobalVolume(float volume);
    // Once per fixed step: ends finished channels and forgets them.
    void Update();

    SoundSystem coreSystem;   // id 0 until Init
    ChannelGroup masterGroup; // id 0 until Init
    std::unordered_map<Entity, std::unordered_map<std::string, Channel>> channels;

    // Kept by the audio system: every entity each clip was played on since the last StopAll (an
    // entity once per play), and the volumes to restore after ducking, by (entity, clip).
    std::unordered_map<std::string, std::vector<Entity>> clipUsers;
    std::map<std::pair<Entity, std::string>, float> savedVolumes;

private:
    void Open(AssetRegistry& assets, bool device, int sampleRate);
    double pendingOutputFrames = 0.0; // output owed to AdvanceOutput, below one frame
    int manualSampleRate = 0;         // 0 with a device
    std::FILE* capture = nullptr;      // where a device-less mix goes, if anywhere
    const Channel* FindChannel(Entity entity, const std::string& clip) const;
    void SetAllPaused(bool paused);
};

} // namespace vesk
