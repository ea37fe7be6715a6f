// The image decoder (PNG and the other formats stb_image reads) over any bytes.
#include <cstddef>
#include <cstdint>

#include "assets/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vesk::ImagePixels image = vesk::DecodeImage(data, size);
    if (image.width > 0 &&
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.channels))
        __builtin_trap();
    return 0;
}
