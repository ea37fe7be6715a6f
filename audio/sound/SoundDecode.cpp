#include "audio/sound/SoundDecode.h"

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>

namespace vesk {

namespace {

// Positions are 32.32 fixed point, so a sound may be hours long but not longer.
constexpr sf_count_t MaxSoundFrames = 0x7FFFFFFF;

SoundResult Refuse(const char* path, SoundResult result, const std::string& reason) {
    std::cerr << "[Sound] error: Cannot load " << path << ": " << reason << "\n";
    return result;
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// libsndfile quietly plays what is left of a WAV whose data was cut off. Finds the data chunk and
// tells whether the file ends before the length its header announces. Streaming writers put 0 or
// a huge placeholder there, which is no sign of a cut.
bool WavDataIsCut(const char* path, std::uint64_t& announced, std::uint64_t& present) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[12];
    if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    if (std::string(reinterpret_cast<char*>(header), 4) != "RIFF" ||
        std::string(reinterpret_cast<char*>(header) + 8, 4) != "WAVE")
        return false;
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error) return false;
    std::uint64_t offset = sizeof header;
    unsigned char chunk[8];
    while (file.seekg(static_cast<std::streamoff>(offset)) &&
           file.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
        const std::uint32_t size = LittleEndian32(chunk + 4);
        offset += sizeof chunk;
        if (std::string(reinterpret_cast<char*>(chunk), 4) == "data") {
            if (size == 0 || size >= 0x7FFFF000u) return false;
            announced = size;
            present = fileSize > offset ? fileSize - offset : 0;
            return present < announced;
        }
        offset += size + (size & 1u);
    }
    return false;
}

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

} // namespace

SoundResult DecodeSoundFile(const char* path, SoundData& sound) {
    sound = SoundData{};
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return Refuse(path, SoundResult::FileNotFound, "no such file");
    if (!std::filesystem::is_regular_file(path, error))
        return Refuse(path, SoundResult::FileUnreadable, "not a regular file");

    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path, SFM_READ, &info));
    if (!file) return Refuse(path, SoundResult::FileUnreadable, sf_strerror(nullptr));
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

    std::uint64_t announced = 0, present = 0;
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if ((type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) && WavDataIsCut(path, announced, present))
        return Refuse(path, SoundResult::FileUnreadable,
                      "truncated: the header announces " + std::to_string(announced) +
                          " bytes of samples, the file holds " + std::to_string(present));

    try {
        sound.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    } catch (const std::exception&) {
        sound = SoundData{};
        return Refuse(path, SoundResult::OutOfMemory,
                      "no memory for " + std::to_string(info.frames) + " frames");
    }
    const sf_count_t read = sf_readf_float(file.get(), sound.samples.data(), info.frames);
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

} // namespace vesk
