#include "audio/sound/SoundLayer.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/sound/SoundDecode.h"
#include "audio/sound/SoundMixer.h"
#include "audio/sound/SoundStream.h"
#include "platform/Log.h"

namespace vesk {

namespace {

constexpr int PreferredSampleRate = 48000;
constexpr int CallbackFrames = 512;
constexpr std::uint32_t MasterGroupIndex = 0;

struct SoundSlot {
    std::uint32_t generation = 0;
    std::unique_ptr<SoundData> data;
};

// What the main thread alone knows about a voice.
struct VoiceBook {
    std::uint32_t generation = 0;
    Sound sound;
    std::uint64_t startOrder = 0;
};

enum class Output { None, Device, Manual };

struct SystemSlot {
    std::uint32_t generation = 0;
    bool created = false;
    Output output = Output::None;
    int maxChannels = 0;
    int sampleRate = 0;
    std::string driver;
    SDL_AudioDeviceID device = 0;
    std::mutex manualLock; // stands in for SDL's device lock when the caller pulls the mix
    MixerState mixer;
    VoiceBook books[SoundMaxChannels];
    std::vector<SoundSlot> sounds;
    ListenerAttributes listener;
    ChannelEndCallback endCallback = nullptr;
    void* endUser = nullptr;
    std::uint64_t playCount = 0;
    // The streams of the voices that play streamed sounds, by voice. The main thread changes this
    // table and the reader fills the streams, each holding streamLock; the mixer never takes it.
    std::mutex streamLock;
    std::unique_ptr<SoundStream> streams[SoundMaxChannels];
    // Fills the streams while a device pulls the mix (a manual mix fills them itself).
    std::thread reader;
    std::condition_variable readerWake;
    bool readerStop = false; // under streamLock

    void StopReader() {
        if (!reader.joinable()) return;
        {
            std::lock_guard lock(streamLock);
            readerStop = true;
        }
        readerWake.notify_all();
        reader.join();
        readerStop = false;
    }

    void CloseDevice() {
        StopReader();
        if (device == 0) return;
        SDL_CloseAudioDevice(device); // waits for the audio thread to leave the mixer
        device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

// Never destroyed: owners that release their system from their own static destructor at exit
// still find it, and an audio thread still running at exit never mixes freed voices.
std::array<SystemSlot, SoundMaxSystems>& Systems() {
    static auto* systems = new std::array<SystemSlot, SoundMaxSystems>;
    return *systems;
}

// Handles: system slot + 1 in the top byte, an index in the next three bytes, a generation below.
std::uint64_t PackHandle(int system, std::uint32_t index, std::uint32_t generation) {
    return (static_cast<std::uint64_t>(system + 1) << 56) | (static_cast<std::uint64_t>(index) << 32) |
           generation;
}

struct HandleParts {
    int system;
    std::uint32_t index;
    std::uint32_t generation;
};

HandleParts UnpackHandle(std::uint64_t id) {
    return {static_cast<int>(id >> 56) - 1, static_cast<std::uint32_t>((id >> 32) & 0xFFFFFFu),
            static_cast<std::uint32_t>(id)};
}

constexpr std::uint32_t MaxIndex = 0xFFFFFFu;

void NextGeneration(std::uint32_t& generation) {
    if (++generation == 0) generation = 1;
}

SystemSlot* FindSystemSlot(int index, std::uint32_t generation) {
    if (index < 0 || index >= SoundMaxSystems) return nullptr;
    SystemSlot& system = Systems()[index];
    return system.created && system.generation == generation && generation != 0 ? &system : nullptr;
}

SystemSlot* FindSystem(SoundSystem handle) {
    const HandleParts parts = UnpackHandle(handle.id);
    return parts.index == 0 ? FindSystemSlot(parts.system, parts.generation) : nullptr;
}

SoundSlot* FindSound(Sound handle, SystemSlot** owner = nullptr) {
    const HandleParts parts = UnpackHandle(handle.id);
    if (parts.system < 0 || parts.system >= SoundMaxSystems) return nullptr;
    SystemSlot& system = Systems()[parts.system];
    if (!system.created || parts.index >= system.sounds.size()) return nullptr;
    SoundSlot& slot = system.sounds[parts.index];
    if (!slot.data || slot.generation != parts.generation) return nullptr;
    if (owner) *owner = &system;
    return &slot;
}

// Holds off the mixer: SDL's own device lock while a device pulls the mix, else the manual lock.
class MixerLock {
public:
    explicit MixerLock(SystemSlot& system) : system_(system) {
        if (system_.device != 0)
            SDL_LockAudioDevice(system_.device);
        else
            system_.manualLock.lock();
    }
    ~MixerLock() {
        if (system_.device != 0)
            SDL_UnlockAudioDevice(system_.device);
        else
            system_.manualLock.unlock();
    }
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;

private:
    SystemSlot& system_;
};

// Runs `action` on a live channel while the mixer is held off.
template <typename Action> SoundResult WithChannel(Channel channel, Action action) {
    const HandleParts parts = UnpackHandle(channel.id);
    if (parts.system < 0 || parts.system >= SoundMaxSystems) return SoundResult::InvalidHandle;
    SystemSlot& system = Systems()[parts.system];
    if (!system.created || parts.index >= SoundMaxChannels || parts.generation == 0 ||
        system.books[parts.index].generation != parts.generation)
        return SoundResult::InvalidHandle;
    MixerLock lock(system);
    Voice& voice = system.mixer.voices[parts.index];
    if (voice.state != VoiceState::Playing) return SoundResult::InvalidHandle;
    return action(system, parts.index, voice);
}

struct EndedChannel {
    Channel channel;
    ChannelEndReason reason;
};

void Report(const SystemSlot& system, const EndedChannel* ended, int count) {
    if (!system.endCallback) return;
    for (int i = 0; i < count; ++i)
        system.endCallback(ended[i].channel, ended[i].reason, system.endUser);
}

int SystemIndex(const SystemSlot& system) {
    return static_cast<int>(&system - Systems().data());
}

Channel ChannelHandle(const SystemSlot& system, int voice) {
    return Channel{
        PackHandle(SystemIndex(system), static_cast<std::uint32_t>(voice), system.books[voice].generation)};
}

// A free voice, else one that ended and was not yet reported, else the oldest one (stolen).
// Call with the mixer held off.
int ChooseVoice(SystemSlot& system, EndedChannel& ended, bool& endedOne) {
    endedOne = false;
    int finished = -1, oldest = -1;
    for (int i = 0; i < system.maxChannels; ++i) {
        const VoiceState state = system.mixer.voices[i].state;
        if (state == VoiceState::Free) return i;
        if (state == VoiceState::Finished && finished < 0) finished = i;
        if (state == VoiceState::Playing &&
            (oldest < 0 || system.books[i].startOrder < system.books[oldest].startOrder))
            oldest = i;
    }
    const int chosen = finished >= 0 ? finished : oldest;
    ended = {ChannelHandle(system, chosen),
             finished >= 0 ? ChannelEndReason::ReachedEnd : ChannelEndReason::Stolen};
    endedOne = true;
    return chosen;
}

bool IsFinite(float value) {
    return std::isfinite(value);
}

bool IsFinite(const SoundVector& v) {
    return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z);
}

// How often the reader tops up the streams: far more often than a stream's ring runs dry.
constexpr auto ReaderPeriod = std::chrono::milliseconds(5);

void ReadStreams(SystemSlot* system) {
    std::unique_lock lock(system->streamLock);
    while (!system->readerStop) {
        for (auto& stream : system->streams)
            if (stream) FillSoundStream(*stream, stream->capacity);
        system->readerWake.wait_for(lock, ReaderPeriod);
    }
}

// Lets go of the streams whose voices no longer play them (the mixer no longer sees them).
void ReleaseIdleStreams(SystemSlot& system) {
    std::lock_guard lock(system.streamLock);
    for (int i = 0; i < SoundMaxChannels; ++i)
        if (system.streams[i] && system.mixer.voices[i].stream != system.streams[i].get())
            system.streams[i].reset();
}

float Dot(const SoundVector& a, const SoundVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void SDLCALL FillStream(void* user, Uint8* stream, int bytes) {
    MixVoices(*static_cast<MixerState*>(user), reinterpret_cast<float*>(stream),
              bytes / static_cast<int>(2 * sizeof(float)));
}

// libasound prints its own lines while SDL probes for a card; on a machine without one they would
// bury the engine's one line about it, so they go to the log at debug level, worded as ALSA words them.
void RouteAlsaLine(const char* file, int line, const char* function, int error, const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    va_end(arguments);
    LogRaw(LogLevel::Debug, "ALSA lib ", file ? file : "", ":", line, ":(", function ? function : "", ") ",
           text, error ? std::string(": ") + snd_strerror(error) : std::string());
}

SDL_AudioDeviceID StartDevice(SystemSlot& system, SDL_AudioSpec& obtained) {
    snd_lib_error_set_handler(RouteAlsaLine);
    // Audio brings up SDL's events, whose handlers would swallow SIGINT and SIGTERM into quit events
    // that nobody reads: the game could then no longer be stopped from its terminal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = PreferredSampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = CallbackFrames;
    wanted.callback = FillStream;
    wanted.userdata = &system.mixer;
    // Format and channel count stay ours (SDL converts for the device); rate and size are the device's.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device;
}

SoundResult OpenDevice(SystemSlot& system) {
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID device = StartDevice(system, obtained);
    if (device == 0) {
        const std::string reason = SDL_GetError();
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        device = StartDevice(system, obtained);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (device == 0) {
            Log(LogLevel::Error, "Sound", "No sound output (", reason,
                "; SDL's dummy driver: ", SDL_GetError(), ")");
            return SoundResult::OutputFailed;
        }
        Log(LogLevel::Warning, "Sound", "No sound device (", reason,
            "): the game runs silent on SDL's dummy driver");
    }
    system.device = device;
    system.sampleRate = obtained.freq;
    const char* driver = SDL_GetCurrentAudioDriver();
    system.driver = driver ? driver : "";
    system.output = Output::Device;
    SDL_PauseAudioDevice(device, 0);
    return SoundResult::Ok;
}

} // namespace

const char* SoundResultText(SoundResult result) {
    switch (result) {
    case SoundResult::Ok:
        return "ok";
    case SoundResult::InvalidHandle:
        return "invalid handle";
    case SoundResult::InvalidParameter:
        return "invalid parameter";
    case SoundResult::InvalidVector:
        return "listener vectors are not unit length and perpendicular";
    case SoundResult::NotInitialised:
        return "sound system not initialised";
    case SoundResult::AlreadyInitialised:
        return "sound system already initialised";
    case SoundResult::TooManySystems:
        return "too many sound systems";
    case SoundResult::FileNotFound:
        return "file not found";
    case SoundResult::FileUnreadable:
        return "file is not readable audio";
    case SoundResult::OutOfMemory:
        return "out of memory";
    case SoundResult::OutputFailed:
        return "no sound output";
    case SoundResult::WrongOutputMode:
        return "the mix is pulled by the sound device";
    }
    return "unknown result";
}

SoundResult SoundSystemCreate(SoundSystem& handle) {
    handle = {};
    auto& systems = Systems();
    for (int i = 0; i < SoundMaxSystems; ++i) {
        SystemSlot& system = systems[i];
        if (system.created) continue;
        NextGeneration(system.generation);
        system.created = true;
        handle.id = PackHandle(i, 0, system.generation);
        return SoundResult::Ok;
    }
    return SoundResult::TooManySystems;
}

SoundResult SoundSystemInitialize(SoundSystem handle, int maxChannels) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output != Output::None) return SoundResult::AlreadyInitialised;
    if (maxChannels < 1 || maxChannels > SoundMaxChannels) return SoundResult::InvalidParameter;
    system->maxChannels = maxChannels;
    return OpenDevice(*system);
}

SoundResult SoundSystemInitializeManual(SoundSystem handle, int maxChannels, int sampleRate) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output != Output::None) return SoundResult::AlreadyInitialised;
    if (maxChannels < 1 || maxChannels > SoundMaxChannels || sampleRate <= 0)
        return SoundResult::InvalidParameter;
    system->maxChannels = maxChannels;
    system->sampleRate = sampleRate;
    system->driver = "manual";
    system->output = Output::Manual;
    return SoundResult::Ok;
}

SoundResult SoundSystemUpdate(SoundSystem handle) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output == Output::None) return SoundResult::NotInitialised;
    EndedChannel ended[SoundMaxChannels];
    int count = 0;
    {
        MixerLock lock(*system);
        for (int i = 0; i < system->maxChannels; ++i) {
            Voice& voice = system->mixer.voices[i];
            if (voice.state != VoiceState::Finished) continue;
            voice.state = VoiceState::Free;
            voice.sound = nullptr;
            voice.stream = nullptr;
            ended[count++] = {ChannelHandle(*system, i), ChannelEndReason::ReachedEnd};
        }
    }
    ReleaseIdleStreams(*system);
    Report(*system, ended, count);
    return SoundResult::Ok;
}

SoundResult SoundSystemRelease(SoundSystem handle) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    system->CloseDevice();
    for (Voice& voice : system->mixer.voices)
        voice = Voice{};
    ReleaseIdleStreams(*system);
    system->mixer.masterVolume = 1.0f;
    for (SoundSlot& slot : system->sounds)
        slot.data.reset();
    system->output = Output::None;
    system->maxChannels = 0;
    system->sampleRate = 0;
    system->driver.clear();
    system->listener = ListenerAttributes{};
    system->endCallback = nullptr;
    system->endUser = nullptr;
    system->created = false;
    NextGeneration(system->generation); // retires the system and master group handles
    return SoundResult::Ok;
}

SoundResult SoundSystemGetOutputInfo(SoundSystem handle, SoundOutputInfo& info) {
    info = {};
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output == Output::None) return SoundResult::NotInitialised;
    info.sampleRate = system->sampleRate;
    info.driver = system->driver.c_str();
    return SoundResult::Ok;
}

SoundResult SoundSystemSetChannelEndCallback(SoundSystem handle, ChannelEndCallback callback, void* user) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    system->endCallback = callback;
    system->endUser = user;
    return SoundResult::Ok;
}

SoundResult SoundSystemMix(SoundSystem handle, float* stereoOut, int frames) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output == Output::None) return SoundResult::NotInitialised;
    if (system->output != Output::Manual) return SoundResult::WrongOutputMode;
    if (frames < 0 || (frames > 0 && !stereoOut)) return SoundResult::InvalidParameter;
    // In pieces no longer than what a stream holds ahead, each after its streams are topped up: a
    // pulled mix decodes in step with itself, so it sounds the same however fast it is pulled.
    constexpr int Piece = 1024;
    for (int done = 0; done < frames; done += Piece) {
        {
            std::lock_guard streams(system->streamLock);
            for (auto& stream : system->streams)
                if (stream) FillSoundStream(*stream, stream->capacity);
        }
        std::lock_guard lock(system->manualLock);
        MixVoices(system->mixer, stereoOut + 2 * done, std::min(Piece, frames - done));
    }
    return SoundResult::Ok;
}

SoundResult SoundSystemCreateSound(SoundSystem handle, const char* path, Sound& sound) {
    sound = {};
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output == Output::None) return SoundResult::NotInitialised;
    if (!path) return SoundResult::InvalidParameter;

    // A long sound is only checked now and decoded while it plays; a short one is decoded whole.
    auto data = std::make_unique<SoundData>();
    const SoundResult inspected = InspectSoundFile(path, *data);
    if (inspected != SoundResult::Ok) return inspected;
    if (static_cast<double>(data->frames) > StreamedSoundSeconds * data->sampleRate) {
        data->streamed = true;
        data->path = path;
    } else {
        const SoundResult decoded = DecodeSoundFile(path, *data); // no lock: the mixer keeps playing
        if (decoded != SoundResult::Ok) return decoded;
    }

    std::size_t index = 0;
    while (index < system->sounds.size() && system->sounds[index].data)
        ++index;
    if (index > MaxIndex) return SoundResult::OutOfMemory;
    if (index == system->sounds.size()) system->sounds.emplace_back();
    SoundSlot& slot = system->sounds[index];
    NextGeneration(slot.generation);
    slot.data = std::move(data);
    sound.id = PackHandle(SystemIndex(*system), static_cast<std::uint32_t>(index), slot.generation);
    return SoundResult::Ok;
}

SoundResult SoundSystemPlaySound(SoundSystem handle, Sound sound, bool paused, Channel& channel) {
    channel = {};
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (system->output == Output::None) return SoundResult::NotInitialised;
    SystemSlot* owner = nullptr;
    SoundSlot* slot = FindSound(sound, &owner);
    if (!slot || owner != system) return SoundResult::InvalidHandle;
    const SoundData& data = *slot->data;
    // A streamed sound's own stream for this channel, with its first frames, before the mixer sees it.
    std::unique_ptr<SoundStream> stream;
    if (data.streamed) {
        stream = OpenSoundStream(data.path, data.channels, data.sampleRate, data.frames, false);
        if (!stream) {
            Log(LogLevel::Error, "Sound", "Cannot play ", data.path, ": the file can no longer be opened");
            return SoundResult::FileUnreadable;
        }
    }

    EndedChannel ended{};
    bool endedOne = false;
    int index = 0;
    {
        MixerLock lock(*system);
        index = ChooseVoice(*system, ended, endedOne);
        VoiceBook& book = system->books[index];
        NextGeneration(book.generation);
        book.sound = sound;
        book.startOrder = ++system->playCount;
        Voice& voice = system->mixer.voices[index];
        voice = Voice{};
        voice.state = VoiceState::Playing;
        voice.paused = paused;
        voice.sound = &data;
        voice.step = ((static_cast<std::uint64_t>(data.sampleRate) << 32) + system->sampleRate / 2) /
                     static_cast<std::uint64_t>(system->sampleRate);
        voice.matrix = DefaultMixMatrix(data.channels);
        voice.stream = stream.get();
        channel = ChannelHandle(*system, index);
    }
    {
        std::lock_guard lock(system->streamLock);
        system->streams[index] = std::move(stream); // the voice's previous stream, if any, goes
        if (system->streams[index] && system->output == Output::Device && !system->reader.joinable())
            system->reader = std::thread(ReadStreams, system);
    }
    if (endedOne) Report(*system, &ended, 1);
    return SoundResult::Ok;
}

SoundResult SoundSystemGetMasterChannelGroup(SoundSystem handle, ChannelGroup& group) {
    group = {};
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    group.id = PackHandle(SystemIndex(*system), MasterGroupIndex, system->generation);
    return SoundResult::Ok;
}

SoundResult SoundSystemSet3DListenerAttributes(SoundSystem handle, int listener, const SoundVector* position,
                                               const SoundVector* velocity, const SoundVector* forward,
                                               const SoundVector* up) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (listener != 0) return SoundResult::InvalidParameter;
    ListenerAttributes next = system->listener;
    if (position) next.position = *position;
    if (velocity) next.velocity = *velocity;
    if (forward) next.forward = *forward;
    if (up) next.up = *up;
    if (!IsFinite(next.position) || !IsFinite(next.velocity) || !IsFinite(next.forward) || !IsFinite(next.up))
        return SoundResult::InvalidVector;
    constexpr float Tolerance = 0.01f;
    if (std::fabs(Dot(next.forward, next.forward) - 1) > Tolerance ||
        std::fabs(Dot(next.up, next.up) - 1) > Tolerance || std::fabs(Dot(next.forward, next.up)) > Tolerance)
        return SoundResult::InvalidVector;
    system->listener = next;
    return SoundResult::Ok;
}

SoundResult SoundSystemGet3DListenerAttributes(SoundSystem handle, int listener,
                                               ListenerAttributes& attributes) {
    SystemSlot* system = FindSystem(handle);
    if (!system) return SoundResult::InvalidHandle;
    if (listener != 0) return SoundResult::InvalidParameter;
    attributes = system->listener;
    return SoundResult::Ok;
}

SoundResult SoundRelease(Sound sound) {
    SystemSlot* system = nullptr;
    SoundSlot* slot = FindSound(sound, &system);
    if (!slot) return SoundResult::InvalidHandle;
    {
        MixerLock lock(*system);
        for (Voice& voice : system->mixer.voices) {
            if (voice.sound != slot->data.get()) continue;
            voice.state = VoiceState::Free;
            voice.sound = nullptr;
            voice.stream = nullptr;
        }
    }
    ReleaseIdleStreams(*system);
    slot->data.reset(); // outside the lock: no voice refers to it any more
    return SoundResult::Ok;
}

SoundResult SoundGetFormat(Sound sound, SoundFormat& format) {
    format = {};
    const SoundSlot* slot = FindSound(sound);
    if (!slot) return SoundResult::InvalidHandle;
    format.channels = slot->data->channels;
    format.sampleRate = slot->data->sampleRate;
    format.frames = slot->data->frames;
    return SoundResult::Ok;
}

SoundResult ChannelSetMode(Channel channel, std::uint32_t mode) {
    constexpr std::uint32_t Known = ChannelLoopOff | ChannelLoopNormal | Channel2D;
    if ((mode & ~Known) != 0 || (mode & ChannelLoopOff && mode & ChannelLoopNormal))
        return SoundResult::InvalidParameter;
    return WithChannel(channel, [mode](SystemSlot&, std::uint32_t, Voice& voice) {
        if (mode & ChannelLoopOff) voice.looping = false;
        if (mode & ChannelLoopNormal) voice.looping = true;
        if (voice.stream) voice.stream->looping.store(voice.looping);
        return SoundResult::Ok; // every channel is 2D already
    });
}

SoundResult ChannelSetVolume(Channel channel, float volume) {
    if (!IsFinite(volume)) return SoundResult::InvalidParameter;
    return WithChannel(channel, [volume](SystemSlot&, std::uint32_t, Voice& voice) {
        voice.volume = volume;
        return SoundResult::Ok;
    });
}

SoundResult ChannelGetVolume(Channel channel, float& volume) {
    volume = 0;
    return WithChannel(channel, [&volume](SystemSlot&, std::uint32_t, Voice& voice) {
        volume = voice.volume;
        return SoundResult::Ok;
    });
}

SoundResult ChannelSetPaused(Channel channel, bool paused) {
    return WithChannel(channel, [paused](SystemSlot&, std::uint32_t, Voice& voice) {
        voice.paused = paused;
        return SoundResult::Ok;
    });
}

SoundResult ChannelGetPaused(Channel channel, bool& paused) {
    paused = false;
    return WithChannel(channel, [&paused](SystemSlot&, std::uint32_t, Voice& voice) {
        paused = voice.paused;
        return SoundResult::Ok;
    });
}

SoundResult ChannelIsPlaying(Channel channel, bool& playing) {
    playing = false;
    return WithChannel(channel, [&playing](SystemSlot&, std::uint32_t, Voice&) {
        playing = true;
        return SoundResult::Ok;
    });
}

SoundResult ChannelStop(Channel channel) {
    SystemSlot* owner = nullptr;
    const SoundResult result =
        WithChannel(channel, [&owner](SystemSlot& system, std::uint32_t, Voice& voice) {
            voice.state = VoiceState::Free;
            voice.sound = nullptr;
            voice.stream = nullptr;
            owner = &system;
            return SoundResult::Ok;
        });
    if (owner) ReleaseIdleStreams(*owner);
    return result;
}

SoundResult ChannelGetCurrentSound(Channel channel, Sound& sound) {
    sound = {};
    return WithChannel(channel, [&sound](SystemSlot& system, std::uint32_t index, Voice&) {
        sound = system.books[index].sound;
        return SoundResult::Ok;
    });
}

SoundResult ChannelSetMixMatrix(Channel channel, const float* matrix, int outChannels, int inChannels,
                                int inHop) {
    MixMatrix next;
    if (matrix) {
        if (outChannels < 1 || outChannels > 2 || inChannels < 1 || inChannels > SoundMaxInputChannels ||
            (inHop != 0 && inHop < inChannels))
            return SoundResult::InvalidParameter;
        const int rowStride = inHop != 0 ? inHop : inChannels;
        for (int out = 0; out < outChannels; ++out)
            for (int in = 0; in < inChannels; ++in) {
                const float gain = matrix[out * rowStride + in];
                if (!IsFinite(gain)) return SoundResult::InvalidParameter;
                next.gain[out][in] = gain;
            }
    }
    return WithChannel(channel, [&next, matrix](SystemSlot&, std::uint32_t, Voice& voice) {
        voice.matrix = matrix ? next : DefaultMixMatrix(voice.sound->channels);
        return SoundResult::Ok;
    });
}

namespace {

SystemSlot* FindGroupSystem(ChannelGroup group) {
    const HandleParts parts = UnpackHandle(group.id);
    return parts.index == MasterGroupIndex ? FindSystemSlot(parts.system, parts.generation) : nullptr;
}

} // namespace

SoundResult ChannelGroupSetVolume(ChannelGroup group, float volume) {
    SystemSlot* system = FindGroupSystem(group);
    if (!system) return SoundResult::InvalidHandle;
    if (!IsFinite(volume)) return SoundResult::InvalidParameter;
    MixerLock lock(*system);
    system->mixer.masterVolume = volume;
    return SoundResult::Ok;
}

SoundResult ChannelGroupGetVolume(ChannelGroup group, float& volume) {
    volume = 0;
    SystemSlot* system = FindGroupSystem(group);
    if (!system) return SoundResult::InvalidHandle;
    MixerLock lock(*system);
    volume = system->mixer.masterVolume;
    return SoundResult::Ok;
}

} // namespace vesk
