// The image checks and decoder (PNG through stb_image) over any bytes, with the decoder's own size bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string reason;
    const vesk::ImagePixels image = vesk::DecodeImage(data, size, vesk::ImageDecodeLimit, reason);
    if (image.width > 0 &&
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.channels))
        __builtin_trap();
    if (image.width == 0 && reason.empty()) __builtin_trap(); // every refusal says why
    return 0;
}
