#pragma once
// An image file decoded with stb_image and uploaded into one layer of a shared texture array.
// The texture only names its layer; the array slot owns the GL storage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/IAsset.h"

namespace vesk {

// An image as a texture uploads it: rows from the picture's bottom, 3 (RGB) or 4 (RGBA) bytes per
// pixel (grey and grey-alpha become RGBA). Width 0 when the bytes are no image stb_image reads.
struct ImagePixels {
    int width = 0;
    int height = 0;
    int channels = 0;     // bytes per pixel in `pixels`
    int fileChannels = 0; // the file's own channel count (1 ... 4)
    std::vector<unsigned char> pixels;
};
ImagePixels DecodeImage(const unsigned char* bytes, std::size_t size);

class Texture : public IAsset {
public:
    // Decodes `path` (flipped so memory row 0 is the picture's bottom row) and uploads it.
    bool LoadFromFile(const std::string& path) override;

    std::int64_t arrayIndex = -1; // texture-array slot; -1 when no slot could be given
    std::int64_t layer = -1;      // layer within the slot
    std::string filePath;
    int width = 0;
    int height = 0;
    int channels = 0; // the file's own channel count (1 ... 4)
};

} // namespace vesk
