#pragma once
// The engine's sound layer: sounds decoded whole into memory, up to 32 channels mixed in software
// into a stereo float stream, played through SDL audio.
//
// Every object is named by a plain handle. A null, released or stale handle (a channel that ended,
// was stopped or had its voice taken by a newer one) is refused with SoundResult::InvalidHandle;
// nothing crashes. Call every function from one thread, the engine's main thread; the mixer runs
// on SDL's audio thread and shares only a fixed voice table with it.
#include <cstdint>

namespace vesk {

enum class SoundResult : int {
    Ok = 0,
    InvalidHandle = 1,
    InvalidParameter = 2,
    InvalidVector = 3, // listener forward / up not unit length and perpendicular
    NotInitialised = 4,
    AlreadyInitialised = 5,
    TooManySystems = 6,
    FileNotFound = 7,
    FileUnreadable = 8, // not audio, malformed, truncated or more channels than supported
    OutOfMemory = 9,
    OutputFailed = 10,    // no output at all, not even SDL's dummy driver
    WrongOutputMode = 11, // SoundSystemMix on a system whose output is a device
};
const char* SoundResultText(SoundResult result);

struct SoundSystem {
    std::uint64_t id = 0;
};
struct Sound {
    std::uint64_t id = 0;
};
struct Channel {
    std::uint64_t id = 0;
};
struct ChannelGroup {
    std::uint64_t id = 0;
};

constexpr int SoundMaxChannels = 32;     // voices per system
constexpr int SoundMaxInputChannels = 8; // channels of one sound (7.1)
constexpr int SoundMaxSystems = 4;

// Channel modes, combined with |. A flag changes only its own group (loop, dimension), so setting
// Channel2D after ChannelLoopNormal keeps the channel looping.
enum ChannelMode : std::uint32_t {
    ChannelLoopOff = 1u << 0,
    ChannelLoopNormal = 1u << 1,
    Channel2D = 1u << 3,
};

struct SoundFormat {
    int channels = 0;
    int sampleRate = 0;
    std::int64_t frames = 0;
};

struct SoundVector {
    float x = 0, y = 0, z = 0;
};

struct ListenerAttributes {
    SoundVector position;
    SoundVector velocity;
    SoundVector forward{0, 0, 1};
    SoundVector up{0, 1, 0};
};

struct SoundOutputInfo {
    int sampleRate = 0;
    const char* driver = ""; // SDL's driver name ("pulseaudio", "disk", "dummy" ...) or "manual"
};

// Why a channel stopped by itself. Channels stopped with ChannelStop or by SoundRelease are not
// reported: the caller asked for it.
enum class ChannelEndReason { ReachedEnd, Stolen };
using ChannelEndCallback = void (*)(Channel channel, ChannelEndReason reason, void* user);

// System. Create, then initialise: with a device (SDL; falls back to SDL's "dummy" driver when no
// device opens, so time still passes) or manual (no device: the caller pulls the mix).
SoundResult SoundSystemCreate(SoundSystem& system);
SoundResult SoundSystemInitialize(SoundSystem system, int maxChannels);
SoundResult SoundSystemInitializeManual(SoundSystem system, int maxChannels, int sampleRate);
// Frees channels that ended and calls the end callback for each, on the calling thread.
SoundResult SoundSystemUpdate(SoundSystem system);
SoundResult SoundSystemRelease(SoundSystem system);
SoundResult SoundSystemGetOutputInfo(SoundSystem system, SoundOutputInfo& info);
SoundResult SoundSystemSetChannelEndCallback(SoundSystem system, ChannelEndCallback callback, void* user);
// Manual output only: overwrites `frames` interleaved stereo frames with the next part of the mix.
SoundResult SoundSystemMix(SoundSystem system, float* stereoOut, int frames);

// Decodes the whole file (WAV, Ogg Vorbis, anything libsndfile reads) into memory. Failures are
// described on the standard error stream with the path.
SoundResult SoundSystemCreateSound(SoundSystem system, const char* path, Sound& sound);
// Starts the sound on a free voice. With every voice busy the oldest channel is stolen.
SoundResult SoundSystemPlaySound(SoundSystem system, Sound sound, bool paused, Channel& channel);
SoundResult SoundSystemGetMasterChannelGroup(SoundSystem system, ChannelGroup& group);
// Listener 0 only; a null vector leaves that attribute as it is. Stored: channels are 2D.
SoundResult SoundSystemSet3DListenerAttributes(SoundSystem system, int listener, const SoundVector* position,
                                               const SoundVector* velocity, const SoundVector* forward,
                                               const SoundVector* up);
SoundResult SoundSystemGet3DListenerAttributes(SoundSystem system, int listener,
                                               ListenerAttributes& attributes);

// Sound. Releasing a sound stops the channels playing it.
SoundResult SoundRelease(Sound sound);
SoundResult SoundGetFormat(Sound sound, SoundFormat& format);

// Channel.
SoundResult ChannelSetMode(Channel channel, std::uint32_t mode);
SoundResult ChannelSetVolume(Channel channel, float volume);
SoundResult ChannelGetVolume(Channel channel, float& volume);
SoundResult ChannelSetPaused(Channel channel, bool paused);
SoundResult ChannelGetPaused(Channel channel, bool& paused);
// A paused channel is playing. Any handle that is not a live channel reports false.
SoundResult ChannelIsPlaying(Channel channel, bool& playing);
SoundResult ChannelStop(Channel channel);
SoundResult ChannelGetCurrentSound(Channel channel, Sound& sound);
// Gains from each input channel of the sound to the two outputs, row-major by output:
// matrix[out * rowStride + in], rowStride = inHop or inChannels when inHop is 0. Inputs beyond
// inChannels are silent; a single output row leaves the right side silent. A null matrix restores
// the default: mono to both sides at full level, stereo left to left and right to right.
SoundResult ChannelSetMixMatrix(Channel channel, const float* matrix, int outChannels, int inChannels,
                                int inHop);

// Channel group: the master group scales everything the system plays.
SoundResult ChannelGroupSetVolume(ChannelGroup group, float volume);
SoundResult ChannelGroupGetVolume(ChannelGroup group, float& volume);

} // namespace vesk
