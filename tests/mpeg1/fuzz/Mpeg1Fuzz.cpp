// libFuzzer target over the whole decoder: demultiplexer, video, audio, duration and RGB.
// Not part of the build; run by hand with clang from the repository root, for example:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//       tests/mpeg1/fuzz/Mpeg1Fuzz.cpp video/mpeg1/*.cpp -o /tmp/mpeg1-fuzz
//   /tmp/mpeg1-fuzz -max_len=200000 -max_total_time=600 CORPUS_DIR
// with a corpus of small clips made by ffmpeg.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "video/mpeg1/Mpeg1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    vesk::Mpeg1Decoder* decoder = vesk::OpenDecoder(file);
    if (!decoder) return 0;
    vesk::EnableVideo(decoder, true);
    const int width = vesk::PictureWidth(decoder);
    const int height = vesk::PictureHeight(decoder);
    vesk::PictureRate(decoder);
    vesk::StreamDuration(decoder);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int i = 0; i < 64; ++i) {
        const vesk::Mpeg1Frame* frame = vesk::NextVideoFrame(decoder);
        if (!frame) break;
        vesk::ConvertFrameToRGB(*frame, rgb.data(), width * 3);
    }
    vesk::CloseDecoder(decoder);

    copy.assign(data, data + size);
    file = fmemopen(copy.data(), copy.size(), "rb");
    decoder = vesk::OpenDecoder(file);
    if (!decoder) return 0;
    vesk::EnableVideo(decoder, false);
    vesk::AudioSampleRate(decoder);
    for (int i = 0; i < 64 && vesk::NextAudioSamples(decoder); ++i) {
    }
    vesk::CloseDecoder(decoder);
    return 0;
}
