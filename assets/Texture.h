#pragma once
// An image file decoded with stb_image and uploaded into one layer of a shared texture array.
// The texture only names its layer; the array slot owns the GL storage.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assets/IAsset.h"

namespace vesk {

// Images are PNG files: the only image extension the asset walk registers.
bool IsImagePath(const std::string& path);

// Largest side the decoder accepts when the GL's own limit is not known: twice what GLs offer.
constexpr int ImageDecodeLimit = 32768;

// What a PNG's header says, read without decoding a pixel.
struct ImageHeader {
    int width = 0;
    int height = 0;
    int channels = 0; // the file's own channel count (1 ... 4)
};

// Empty when `bytes` are a PNG of at most `largestSide` pixels per side whose chunks are all there
// and whose compressed data can hold the pixels its header claims; otherwise why the image cannot
// be loaded. Reads the header and the chunk lengths only, so a forged or cut file costs nothing.
std::string CheckImageHeader(const unsigned char* bytes, std::size_t size, int largestSide, ImageHeader& header);

// An image as a texture uploads it: rows from the picture's bottom, 3 (RGB) or 4 (RGBA) bytes per
// pixel (grey and grey-alpha become RGBA). Width 0 when the bytes are no image that loads.
struct ImagePixels {
    int width = 0;
    int height = 0;
    int channels = 0;     // bytes per pixel in `pixels`
    int fileChannels = 0; // the file's own channel count (1 ... 4)
    std::vector<unsigned char> pixels;
};
// CheckImageHeader, then the decode; on failure `reason` says why.
ImagePixels DecodeImage(const unsigned char* bytes, std::size_t size, int largestSide, std::string& reason);
// The decode alone, of bytes whose header CheckImageHeader passed as `header`.
ImagePixels DecodeCheckedImage(const unsigned char* bytes, std::size_t size, const ImageHeader& header,
                               std::string& reason);

struct TextureArrays;

class Texture : public IAsset {
public:
    // A texture loads into `arrays` (none: a loaded file finds no slot).
    explicit Texture(TextureArrays* arrays = nullptr) : arrays(arrays) {}

    // Checks the file's header, takes its layer, then decodes it (flipped so memory row 0 is the
    // picture's bottom row) and uploads it. A file that cannot be an image of that layer is refused,
    // with the reason on the standard error stream, before any pixel is decoded.
    bool LoadFromFile(const std::string& path) override;
    // The file saved again: new pixels of the same size go into the texture's own layer; another
    // size takes a layer of an array of that size (arrayIndex and layer change). A file that does
    // not load leaves the texture as it was (false, the reason on the standard error stream).
    bool ReloadFromFile(const std::string& path);

    TextureArrays* arrays = nullptr; // the slots its layer is taken from
    std::int64_t arrayIndex = -1; // texture-array slot; -1 when no slot could be given
    std::int64_t layer = -1;      // layer within the slot
    std::string filePath;
    int width = 0;
    int height = 0;
    int channels = 0; // the file's own channel count (1 ... 4)
    // Set on a texture whose layer is made when first needed (a render target's): the first
    // AssetManager::GetTexture of it runs this once, so the layer exists before anyone reads it.
    std::function<void(Texture&)> onFirstLookup;

private:
    // The pixels into the texture's layer, mipmaps made again.
    bool Upload(const std::string& path, const ImagePixels& image) const;
};

} // namespace vesk
