// The MPEG-1 decoder (demultiplexer, video, Layer II audio, RGB conversion) over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "video/mpeg1/Mpeg1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!file) return 0;
    vesk::Mpeg1Decoder* decoder = vesk::OpenDecoder(file);
    if (vesk::HeadersReady(decoder)) {
        vesk::StreamDuration(decoder);
        std::vector<std::uint8_t> rgb;
        // A bounded number of frames: a looping or long stream must not make one run endless.
        for (int i = 0; i < 64; ++i) {
            const vesk::Mpeg1Frame* frame = vesk::NextVideoFrame(decoder);
            if (!frame) break;
            if (frame->width > 4096 || frame->height > 4096) break;
            rgb.resize(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3);
            vesk::ConvertFrameToRGB(*frame, rgb.data(), frame->width * 3);
        }
        for (int i = 0; i < 64 && vesk::NextAudioSamples(decoder); ++i) {
        }
    }
    vesk::CloseDecoder(decoder);
    return 0;
}
