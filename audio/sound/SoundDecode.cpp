#include "audio/sound/SoundDecode.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "platform/FileText.h"
#include "platform/Log.h"

namespace vesk {

namespace {

// Positions are 32.32 fixed point, so a sound may be hours long but not longer.
constexpr sf_count_t MaxSoundFrames = 0x7FFFFFFF;

// The most samples (frames times channels) one byte of a file can really hold. Everything a WAV
// file carries takes at least half a byte per sample (8 kbit/s MPEG audio at 8 kHz is the
// thinnest); Vorbis and Opus pack digital silence into a few bytes per block, about 2600 samples a
// byte for eight channels at 96 kHz. A header claiming more is forged or damaged, and is refused
// before a sample is decoded.
constexpr sf_count_t MaxWavSamplesPerByte = 32;
constexpr sf_count_t MaxOggSamplesPerByte = 16384;

// What a sound file's name promises: its extension (lower case) and the containers it may hold.
struct SoundKind {
    const char* extension;
    const char* name;
    sf_count_t maxSamplesPerByte;
    bool (*holds)(int majorFormat);
};

constexpr SoundKind SoundKinds[] = {
    {".wav", "WAV", MaxWavSamplesPerByte,
     [](int major) { return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64; }},
    {".ogg", "Ogg", MaxOggSamplesPerByte, [](int major) { return major == SF_FORMAT_OGG; }},
};

const SoundKind* KindOfPath(const char* path) {
    const std::string name(path);
    for (const SoundKind& kind : SoundKinds) {
        const std::size_t length = std::strlen(kind.extension);
        if (name.size() >= length && name.compare(name.size() - length, length, kind.extension) == 0) return &kind;
    }
    return nullptr;
}

// libsndfile's name of a container.
std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
    return "a format the engine does not load";
}

SoundResult Refuse(const char* path, SoundResult result, const std::string& reason) {
    Log(LogLevel::Error, "Sound", "Cannot load ", path, ": ", reason);
    return result;
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// libsndfile quietly plays what is left of a WAV whose data was cut off. Finds the data chunk and
// tells whether the bytes end before the length its header announces. Streaming writers put 0 or
// a huge placeholder there, which is no sign of a cut.
// `bytes` may be only the file's head (`fileSize` is the whole file's): the chunks before the data
// chunk are walked in it.
bool WavDataIsCut(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize, std::uint64_t& announced,
                  std::uint64_t& present) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
    std::uint64_t offset = 12;
    while (offset + 8 <= size) {
        const unsigned char* chunk = bytes + offset;
        const std::uint32_t length = LittleEndian32(chunk + 4);
        offset += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (length == 0 || length >= 0x7FFFF000u) return false;
            announced = length;
            present = fileSize > offset ? fileSize - offset : 0;
            return present < announced;
        }
        offset += static_cast<std::uint64_t>(length) + (length & 1u);
    }
    return false;
}

// libsndfile reading from bytes in memory.
struct MemoryFile {
    const unsigned char* bytes;
    sf_count_t size;
    sf_count_t position = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.size : 0;
    const sf_count_t target = base + offset;
    if (target < 0 || target > file.size) return -1;
    file.position = target;
    return file.position;
}

sf_count_t MemoryRead(void* destination, sf_count_t count, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    const sf_count_t available = file.size - file.position;
    const sf_count_t taken = count < available ? count : available;
    if (taken <= 0) return 0;
    std::memcpy(destination, file.bytes + file.position, static_cast<std::size_t>(taken));
    file.position += taken;
    return taken;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

} // namespace

namespace {

// What libsndfile says of a file, checked as every load checks it: the kind its name promises, the
// channels, rate and length the engine takes, and a length its bytes can really hold. `head` is the
// file's first bytes (all of them when it is in memory) for the WAV cut check.
SoundResult CheckOpened(const SoundKind& kind, const SF_INFO& info, const char* path, std::uint64_t fileSize,
                        const unsigned char* head, std::size_t headSize) {
    if (!kind.holds(info.format & SF_FORMAT_TYPEMASK))
        return Refuse(path, SoundResult::FileUnreadable,
                      "the content is " + FormatName(info.format) + ", not " + kind.name);
    if (info.channels < 1 || info.channels > SoundMaxInputChannels)
        return Refuse(path, SoundResult::FileUnreadable,
                      std::to_string(info.channels) + " channels (1 to " +
                          std::to_string(SoundMaxInputChannels) + " are supported)");
    if (info.samplerate <= 0)
        return Refuse(path, SoundResult::FileUnreadable, "sample rate " + std::to_string(info.samplerate));
    if (info.frames <= 0) return Refuse(path, SoundResult::FileUnreadable, "holds no samples");
    if (info.frames > MaxSoundFrames)
        return Refuse(path, SoundResult::FileUnreadable,
                      std::to_string(info.frames) + " frames (at most " + std::to_string(MaxSoundFrames) +
                          " are supported)");

    const sf_count_t samplesHeld = static_cast<sf_count_t>(fileSize) * kind.maxSamplesPerByte;
    if (info.frames > samplesHeld / info.channels)
        return Refuse(path, SoundResult::FileUnreadable,
                      "its header claims " + std::to_string(info.frames) + " frames of " +
                          std::to_string(info.channels) + " channels, more than its " + std::to_string(fileSize) +
                          " bytes can hold");

    std::uint64_t announced = 0, present = 0;
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if ((type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) && WavDataIsCut(head, headSize, fileSize, announced, present))
        return Refuse(path, SoundResult::FileUnreadable,
                      "truncated: the header announces " + std::to_string(announced) +
                          " bytes of samples, the file holds " + std::to_string(present));
    return SoundResult::Ok;
}

// The file exists and is a regular file; its size.
SoundResult CheckFile(const char* path, std::uint64_t& size) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return Refuse(path, SoundResult::FileNotFound, "no such file");
    if (!std::filesystem::is_regular_file(path, error))
        return Refuse(path, SoundResult::FileUnreadable, "not a regular file");
    size = std::filesystem::file_size(path, error);
    if (error) return Refuse(path, SoundResult::FileUnreadable, "cannot be read");
    return SoundResult::Ok;
}

} // namespace

SoundResult DecodeSoundBytes(const unsigned char* bytes, std::size_t size, const char* path, SoundData& sound) {
    sound = SoundData{};
    const SoundKind* kind = KindOfPath(path);
    if (!kind) return Refuse(path, SoundResult::FileUnreadable, "sounds are loaded from .wav and .ogg files only");
    MemoryFile memory{bytes, static_cast<sf_count_t>(size)};
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file) return Refuse(path, SoundResult::FileUnreadable, sf_strerror(nullptr));
    if (const SoundResult checked = CheckOpened(*kind, info, path, size, bytes, size); checked != SoundResult::Ok)
        return checked;

    // Decoded in blocks, so memory follows the samples really there, not what a header claims.
    constexpr sf_count_t BlockFrames = 65536;
    sf_count_t read = 0;
    try {
        while (read < info.frames) {
            const sf_count_t want = std::min(BlockFrames, info.frames - read);
            sound.samples.resize(static_cast<std::size_t>(read + want) * static_cast<std::size_t>(info.channels));
            const sf_count_t got = sf_readf_float(
                file.get(), sound.samples.data() + static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels),
                want);
            if (got <= 0) break;
            read += got;
            if (got < want) break;
        }
    } catch (const std::exception&) {
        sound = SoundData{};
        return Refuse(path, SoundResult::OutOfMemory, "no memory for " + std::to_string(info.frames) + " frames");
    }
    if (read != info.frames) {
        const std::string reason = "truncated or damaged: decoded " + std::to_string(read) + " of " +
                                   std::to_string(info.frames) + " frames";
        sound = SoundData{};
        return Refuse(path, SoundResult::FileUnreadable, reason);
    }
    sound.frames = info.frames;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    return SoundResult::Ok;
}

SoundResult DecodeSoundFile(const char* path, SoundData& sound) {
    sound = SoundData{};
    std::uint64_t size = 0;
    if (const SoundResult found = CheckFile(path, size); found != SoundResult::Ok) return found;
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return Refuse(path, SoundResult::FileUnreadable, "cannot be read");
    return DecodeSoundBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path, sound);
}

// The stream decoder: libsndfile over the file itself, read a block at a time.
struct StreamDecoder {
    std::unique_ptr<SNDFILE, SndFileCloser> file;
    int channels = 0;
};

SoundResult InspectSoundFile(const char* path, SoundData& sound) {
    sound = SoundData{};
    std::uint64_t size = 0;
    if (const SoundResult found = CheckFile(path, size); found != SoundResult::Ok) return found;
    const SoundKind* kind = KindOfPath(path);
    if (!kind) return Refuse(path, SoundResult::FileUnreadable, "sounds are loaded from .wav and .ogg files only");
    // The chunks before a WAV's samples are in its first bytes.
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 16)), '\0');
    {
        std::FILE* raw = std::fopen(path, "rb");
        if (!raw) return Refuse(path, SoundResult::FileUnreadable, "cannot be read");
        head.resize(std::fread(head.data(), 1, head.size(), raw));
        std::fclose(raw);
    }
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path, SFM_READ, &info));
    if (!file) return Refuse(path, SoundResult::FileUnreadable, sf_strerror(nullptr));
    if (const SoundResult checked = CheckOpened(*kind, info, path, size,
                                                reinterpret_cast<const unsigned char*>(head.data()), head.size());
        checked != SoundResult::Ok)
        return checked;
    sound.frames = info.frames;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    return SoundResult::Ok;
}

std::unique_ptr<StreamDecoder, StreamDecoderCloser> OpenStreamDecoder(const char* path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) return nullptr;
    auto decoder = std::unique_ptr<StreamDecoder, StreamDecoderCloser>(new StreamDecoder);
    decoder->file.reset(file);
    decoder->channels = info.channels;
    return decoder;
}

void StreamDecoderCloser::operator()(StreamDecoder* decoder) const { delete decoder; }

std::int64_t ReadStreamFrames(StreamDecoder& decoder, float* out, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(decoder.file.get(), out, frames);
    return got > 0 ? got : 0;
}

bool RewindStream(StreamDecoder& decoder) { return sf_seek(decoder.file.get(), 0, SEEK_SET) == 0; }

} // namespace vesk
