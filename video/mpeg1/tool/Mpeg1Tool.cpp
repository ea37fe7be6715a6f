// vesk-mpeg1 FILE [--yuv OUT] [--rgb OUT] [--pcm OUT]
// Prints what the engine reads from an MPEG-1 file (picture size, frame rate, duration, frame
// count) and optionally writes every decoded frame as raw yuv420p planes or RGB24, and the Layer II
// audio as signed 16-bit little-endian PCM.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "video/mpeg1/Mpeg1.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: vesk-mpeg1 FILE [--yuv OUT] [--rgb OUT] [--pcm OUT]\n");
}

// Writes row by row because stride is the distance between row starts and may exceed width: with
// width 352 and stride 368, the last 16 bytes of each row stay out of the file. Stops at the first
// short write.
bool WritePlane(std::FILE* out, const vesk::Mpeg1Plane& plane) {
    for (int row = 0; row < plane.height; ++row)
        if (std::fwrite(plane.data + static_cast<std::ptrdiff_t>(row) * plane.stride, 1, static_cast<std::size_t>(plane.width),
                        out) != static_cast<std::size_t>(plane.width))
            return false;
    return true;
}

// An optional output. An empty path means it was not requested: Open then succeeds and leaves file
// null, so the rest of the program tests file to see whether to produce this output.
struct Output {
    std::string path;
    std::FILE* file = nullptr;
    bool Open() {
        if (path.empty()) return true;
        file = std::fopen(path.c_str(), "wb");
        if (!file) std::fprintf(stderr, "vesk-mpeg1: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return file != nullptr;
    }
    // fclose flushes what is still buffered, so a full disk may show up only here, after every
    // fwrite has succeeded. Clearing file makes a second call do nothing.
    bool Close() {
        if (!file) return true;
        const bool ok = std::fclose(file) == 0;
        if (!ok) std::fprintf(stderr, "vesk-mpeg1: cannot write %s\n", path.c_str());
        file = nullptr;
        return ok;
    }
};

// Prints the reason for a failure itself, so callers only pass the null on. A decoder returned
// here may still lack its headers, which main checks separately.
vesk::Mpeg1Decoder* Open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "vesk-mpeg1: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    vesk::Mpeg1Decoder* decoder = vesk::OpenDecoder(file);
    if (!decoder) std::fprintf(stderr, "vesk-mpeg1: cannot read %s\n", path.c_str());
    return decoder;
}

// Decodes every video frame into the requested outputs; returns the number of frames or -1.
long WriteVideo(const std::string& path, Output& yuv, Output& rgb) {
    vesk::Mpeg1Decoder* decoder = Open(path);
    if (!decoder) return -1;
    vesk::EnableAudio(decoder, false);
    long frames = 0;
    bool ok = true;
    std::vector<std::uint8_t> pixels;
    while (const vesk::Mpeg1Frame* frame = vesk::NextVideoFrame(decoder)) {
        ++frames;
        // Planes go out in the order Y, Cb, Cr, as planar yuv420p expects. Once ok is false the &&
        // chain skips further writes.
        if (yuv.file) ok = ok && WritePlane(yuv.file, frame->y) && WritePlane(yuv.file, frame->cb) && WritePlane(yuv.file, frame->cr);
        if (rgb.file) {
            // The cast comes first so that the whole product is computed in size_t. A 352x240
            // frame takes 253440 bytes, with rows packed at width * 3.
            pixels.assign(static_cast<std::size_t>(frame->width) * frame->height * 3, 0);
            vesk::ConvertFrameToRGB(*frame, pixels.data(), frame->width * 3);
            ok = ok && std::fwrite(pixels.data(), 1, pixels.size(), rgb.file) == pixels.size();
        }
        if (!ok) break;
    }
    vesk::CloseDecoder(decoder);
    if (!ok) {
        std::fprintf(stderr, "vesk-mpeg1: writing the frames of %s failed\n", path.c_str());
        return -1;
    }
    return frames;
}

// Decodes the audio stream into 16-bit PCM; returns the number of samples per channel or -1.
long WriteAudio(const std::string& path, Output& pcm, int& rate, int& channels) {
    vesk::Mpeg1Decoder* decoder = Open(path);
    if (!decoder) return -1;
    vesk::EnableVideo(decoder, false);
    // Both output parameters are set before any decoding, so they stay untouched only when opening
    // fails.
    rate = vesk::AudioSampleRate(decoder);
    channels = vesk::AudioChannels(decoder);
    long samples = 0;
    bool ok = true;
    std::vector<std::int16_t> pcmSamples;
    while (const vesk::Mpeg1Samples* block = vesk::NextAudioSamples(decoder)) {
        // block->count is per channel, so 1152 stereo samples give 2304 interleaved values.
        const std::size_t count = static_cast<std::size_t>(block->count) * block->channels;
        pcmSamples.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Full scale is 32768: 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 would give
            // 32768 and is clamped to 32767. The clamp must precede the cast, since converting an
            // out-of-range float to an integer is undefined.
            const float v = std::round(block->interleaved[i] * 32768.0f);
            pcmSamples[i] = static_cast<std::int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
        }
        // Little-endian regardless of the machine.
        std::vector<std::uint8_t> bytes(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            // Low byte first: -2 is 0xFFFE and is stored as FE FF.
            bytes[2 * i] = static_cast<std::uint8_t>(pcmSamples[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(pcmSamples[i]) >> 8) & 0xFF);
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), pcm.file) != bytes.size()) {
            ok = false;
            break;
        }
        samples += block->count;
    }
    vesk::CloseDecoder(decoder);
    if (!ok) {
        std::fprintf(stderr, "vesk-mpeg1: writing the audio of %s failed\n", path.c_str());
        return -1;
    }
    return samples;
}

} // namespace

// Exit status is 2 for a bad command line, 1 when reading or writing fails and 0 otherwise.
int main(int argc, char** argv) {
    std::string input;
    Output yuv, rgb, pcm;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        Output* target = arg == "--yuv" ? &yuv : arg == "--rgb" ? &rgb : arg == "--pcm" ? &pcm : nullptr;
        if (target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vesk-mpeg1: %s needs an output file\n", arg.c_str());
                return 2;
            }
            // The next argument is taken as the path even if it starts with a dash. When an option
            // is repeated, the last path wins.
            target->path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "vesk-mpeg1: unknown option %s\n", arg.c_str());
            Usage();
            return 2;
        } else if (input.empty()) {
            // A lone "-" also lands here and is treated as an ordinary file name.
            input = arg;
        } else {
            Usage();
            return 2;
        }
    }
    if (input.empty()) {
        Usage();
        return 2;
    }

    vesk::Mpeg1Decoder* decoder = Open(input);
    if (!decoder) return 1;
    if (!vesk::HeadersReady(decoder)) {
        std::fprintf(stderr, "vesk-mpeg1: %s: no MPEG-1 system stream with a video sequence header\n", input.c_str());
        vesk::CloseDecoder(decoder);
        return 1;
    }
    // Everything needed later is copied out before the decoder is closed. WriteVideo and
    // WriteAudio each open their own, so both start from the beginning of the input.
    const int width = vesk::PictureWidth(decoder);
    const int height = vesk::PictureHeight(decoder);
    const double rate = vesk::PictureRate(decoder);
    const double duration = vesk::StreamDuration(decoder);
    const bool hasAudio = vesk::AudioEnabled(decoder);
    vesk::CloseDecoder(decoder);
    std::printf("%s\n", input.c_str());
    std::printf("size: %dx%d\n", width, height);
    std::printf("frame rate: %.3f\n", rate);
    std::printf("duration: %.4f s\n", duration);
    // Computed from duration and rate and truncated, not counted: 2.5 s at 25 frames per second
    // prints 62. The decoded count printed later can differ.
    std::printf("frame count: %d\n", static_cast<int>(duration * rate));

    // Opening truncates existing files, so it waits until the input has proved readable.
    if (!yuv.Open() || !rgb.Open() || !pcm.Open()) return 1;
    int status = 0;
    if (yuv.file || rgb.file) {
        const long frames = WriteVideo(input, yuv, rgb);
        // A video failure only sets the status, so requested audio is still attempted.
        if (frames < 0) status = 1;
        else std::printf("decoded frames: %ld\n", frames);
    }
    if (pcm.file) {
        // The PCM file has already been created by now and stays empty in this case.
        if (!hasAudio) {
            std::fprintf(stderr, "vesk-mpeg1: %s: no audio stream 0xC0\n", input.c_str());
            status = 1;
        } else {
            int sampleRate = 0, channels = 0;
            const long samples = WriteAudio(input, pcm, sampleRate, channels);
            if (samples < 0) status = 1;
            else std::printf("audio: %d Hz, %d channels, %ld samples\n", sampleRate, channels, samples);
        }
    }
    if (!yuv.Close() || !rgb.Close() || !pcm.Close()) status = 1;
    return status;
}
