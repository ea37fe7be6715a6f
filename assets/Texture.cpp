#include "assets/Texture.h"

#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include <glad/gl.h>

#include "assets/TextureArrays.h"
#include "platform/FileText.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define STB_IMAGE_STATIC
// The decoder's own bound on a side. Loads check the GL's limit, and the file's data, before this.
#define STBI_MAX_DIMENSIONS 32768
#define STB_IMAGE_IMPLEMENTATION
#include "platform/Log.h"
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vesk {

namespace {

// Deflate turns one compressed byte into at most 1032 bytes (a 258-byte match in two bits).
constexpr std::uint64_t MaxDeflateRatio = 1032;

std::uint32_t BigEndian32(const unsigned char* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
}

std::string SizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string TooLarge(std::uint64_t width, std::uint64_t height, int largestSide) {
    const bool glLimit = largestSide != ImageDecodeLimit; // a smaller bound is the GL's own
    return SizeText(width, height) + " exceeds the " + (glLimit ? "GL texture size limit" : "largest image size") +
           " of " + std::to_string(largestSide);
}

// The name of the image format stb_image takes the bytes for, or empty when none.
std::string OtherFormatName(const unsigned char* bytes, int size) {
    struct Test {
        const char* name;
        int (*test)(stbi__context*);
    };
    // The order stb_image tries them in; its TGA test takes almost anything, so it comes last.
    static constexpr Test tests[] = {{"JPEG", stbi__jpeg_test}, {"GIF", stbi__gif_test}, {"BMP", stbi__bmp_test},
                                     {"PSD", stbi__psd_test},   {"PIC", stbi__pic_test}, {"PNM", stbi__pnm_test},
                                     {"HDR", stbi__hdr_test},   {"TGA", stbi__tga_test}};
    for (const Test& t : tests) {
        stbi__context context;
        stbi__start_mem(&context, bytes, size);
        if (t.test(&context)) return t.name;
    }
    return {};
}

// Samples per pixel of a PNG colour type; 0 for a type PNG does not define.
int SamplesOfColourType(int colourType) {
    switch (colourType) {
    case 0: return 1; // grey
    case 2: return 3; // RGB
    case 3: return 1; // palette index
    case 4: return 2; // grey and alpha
    case 6: return 4; // RGBA
    default: return 0;
    }
}

// Walks the chunks after the signature: every chunk must lie inside the file up to IEND. Sums the
// IDAT lengths into `compressed`. Empty, or why the file is cut.
std::string CheckChunks(const unsigned char* bytes, std::size_t size, std::uint64_t& compressed) {
    compressed = 0;
    std::size_t offset = 8;
    while (size - offset >= 8) {
        const std::uint64_t length = BigEndian32(bytes + offset);
        const std::string type(reinterpret_cast<const char*>(bytes + offset + 4), 4);
        const std::uint64_t left = size - offset - 8;
        if (length + 4 > left)
            return "the file ends inside its " + type + " chunk (" + std::to_string(length) + " bytes announced, " +
                   std::to_string(left) + " there): it is truncated";
        if (type == "IDAT") compressed += length;
        if (type == "IEND") return {};
        offset += static_cast<std::size_t>(length) + 12;
    }
    return "the file ends before its IEND chunk: it is truncated";
}

} // namespace

bool IsImagePath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot != 4) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c | 0x20);
    return extension == "png";
}

std::string CheckImageHeader(const unsigned char* bytes, std::size_t size, int largestSide, ImageHeader& header) {
    header = ImageHeader{};
    if (!bytes || size == 0) return "the file is empty";
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return "the file is larger than 2 GB";
    const int length = static_cast<int>(size);
    stbi__context context;
    stbi__start_mem(&context, bytes, length);
    if (!stbi__png_test(&context)) {
        const std::string other = OtherFormatName(bytes, length);
        return other.empty() ? "the content is not PNG" : "the content is not PNG (it reads as " + other + ")";
    }
    int width = 0, height = 0, channels = 0;
    stbi__start_mem(&context, bytes, length);
    if (!stbi__png_info(&context, &width, &height, &channels)) {
        // stb_image's own size bound (and a header too short to hold a size) say nothing of the size.
        if (size >= 24 && BigEndian32(bytes + 12) == 0x49484452u) { // "IHDR"
            const std::uint32_t w = BigEndian32(bytes + 16), h = BigEndian32(bytes + 20);
            if (w > static_cast<std::uint32_t>(largestSide) || h > static_cast<std::uint32_t>(largestSide))
                return TooLarge(w, h, largestSide);
        }
        return std::string("its PNG header is damaged (") + stbi_failure_reason() + ")";
    }
    if (width > largestSide || height > largestSide) return TooLarge(width, height, largestSide);

    std::uint64_t compressed = 0;
    if (std::string cut = CheckChunks(bytes, size, compressed); !cut.empty()) return cut;
    // IHDR is the first chunk (stb_image checked): bit depth at byte 24, colour type at byte 25.
    const std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(bytes[24]) * SamplesOfColourType(bytes[25]);
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8;
    const std::uint64_t filtered = (rowBytes + 1) * static_cast<std::uint64_t>(height);
    if (filtered > compressed * MaxDeflateRatio)
        return std::to_string(compressed) + " bytes of compressed pixels cannot hold " + SizeText(width, height) +
               " pixels: the file is truncated or damaged";
    header.width = width;
    header.height = height;
    header.channels = channels;
    return {};
}

ImagePixels DecodeImage(const unsigned char* bytes, std::size_t size, int largestSide, std::string& reason) {
    ImageHeader header;
    reason = CheckImageHeader(bytes, size, largestSide, header);
    if (!reason.empty()) return ImagePixels{};
    return DecodeCheckedImage(bytes, size, header, reason);
}

ImagePixels DecodeCheckedImage(const unsigned char* bytes, std::size_t size, const ImageHeader& header,
                               std::string& reason) {
    ImagePixels image;
    stbi_set_flip_vertically_on_load(1);
    int width = 0, height = 0, channels = 0;
    // The signature was checked, so stb_image takes the bytes for PNG and nothing else.
    stbi_uc* decoded = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 0);
    if (!decoded) {
        reason = std::string("its pixels cannot be decoded (") + stbi_failure_reason() + ")";
        return image;
    }
    if (width != header.width || height != header.height || channels < 1 || channels > 4) {
        stbi_image_free(decoded);
        reason = "it decodes to another size than its header gives";
        return image;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.width = width;
    image.height = height;
    image.fileChannels = channels;
    // Grey and grey-alpha images become RGBA so they sample as the picture they show.
    if (channels >= 3) {
        image.channels = channels;
        image.pixels.assign(decoded, decoded + count * static_cast<std::size_t>(channels));
    } else {
        image.channels = 4;
        image.pixels.resize(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            const stbi_uc grey = decoded[i * channels];
            image.pixels[i * 4 + 0] = grey;
            image.pixels[i * 4 + 1] = grey;
            image.pixels[i * 4 + 2] = grey;
            image.pixels[i * 4 + 3] = channels == 2 ? decoded[i * 2 + 1] : 255;
        }
    }
    stbi_image_free(decoded);
    return image;
}

namespace {

bool Refuse(const std::string& path, const std::string& reason) {
    Log(LogLevel::Error, "Texture", "Cannot load ", path, ": ", reason);
    LogRaw(LogLevel::Error, "[Texture] LoadFromFile: Failed to load texture from file: ", path);
    return false;
}

} // namespace

bool Texture::LoadFromFile(const std::string& path) {
    filePath = path;
    if (path.empty()) return false;
    if (!IsImagePath(path)) return Refuse(path, "images are loaded from .png files only");

    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        LogRaw(LogLevel::Error, "[Texture] LoadFromFile: Failed to load texture from file: ", path);
        return false;
    }
    if (!arrays) {
        LogRaw(LogLevel::Error, "[Texture] LoadFromFile: No texture array slot left for ", path);
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const int largestSide = arrays->limits.maxSize > 0 ? arrays->limits.maxSize : ImageDecodeLimit;
    ImageHeader header;
    if (const std::string reason = CheckImageHeader(data, bytes.size(), largestSide, header); !reason.empty())
        return Refuse(path, reason);

    // The layer and its storage come before the pixels: an image the slots cannot hold is never decoded.
    AllocateLayer(*arrays, *this, header.width, header.height);
    if (arrayIndex < 0 || arrayIndex >= MaxTextureArrays) {
        LogRaw(LogLevel::Error, "[Texture] LoadFromFile: No texture array slot left for a ", header.width,
               "x", header.height, " image: ", path);
        return false;
    }
    const int slotIndex = static_cast<int>(arrayIndex);
    const bool slotWasFree = (*arrays)[slotIndex].id == 0;
    if (!EnsureArrayStorage(*arrays, slotIndex, header.width, header.height, true)) {
        LogRaw(LogLevel::Error, "[Texture] LoadFromFile: No storage for ", path, " in texture array ",
               arrayIndex);
        arrayIndex = -1;
        return false;
    }
    std::string reason;
    const ImagePixels image = DecodeCheckedImage(data, bytes.size(), header, reason);
    if (image.width == 0) {
        GiveBackLayers(*arrays, slotIndex, layer, slotWasFree);
        arrayIndex = -1;
        return Refuse(path, reason);
    }

    width = image.width;
    height = image.height;
    channels = image.fileChannels;
    if (!Upload(path, image)) {
        arrayIndex = -1;
        return false;
    }
    return true;
}

bool Texture::Upload(const std::string& path, const ImagePixels& image) const {
    const GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
    // Rows of 3-channel images are tightly packed; the default alignment of 4 would read past them.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    TakeGLError(); // only errors of this upload count
    glBindTexture(GL_TEXTURE_2D_ARRAY, (*arrays)[arrayIndex].id);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(layer), image.width, image.height, 1, format,
                    GL_UNSIGNED_BYTE, image.pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        Log(LogLevel::Error, "Texture", "uploading ", path, " into texture array ", arrayIndex,
            " failed (GL error ", error, "); nothing is drawn from it");
        return false;
    }
    return true;
}

bool Texture::ReloadFromFile(const std::string& path) {
    std::string bytes;
    ImageHeader header;
    const int largestSide = arrays && arrays->limits.maxSize > 0 ? arrays->limits.maxSize : ImageDecodeLimit;
    if (arrays && IsImagePath(path) && ReadWholeFile(path, bytes) && arrayIndex >= 0 && arrayIndex < MaxTextureArrays &&
        CheckImageHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), largestSide, header)
            .empty() &&
        header.width == width && header.height == height) {
        // The same size: the new pixels go into the layer the image has.
        std::string reason;
        const ImagePixels image =
            DecodeCheckedImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), header, reason);
        if (image.width == 0) return Refuse(path, reason);
        if (!Upload(path, image)) return false;
        channels = image.fileChannels;
        filePath = path;
        return true;
    }
    // Another size (or no layer yet): a layer of an array of the new size, as at load.
    Texture moved(arrays);
    if (!moved.LoadFromFile(path)) return false;
    arrayIndex = moved.arrayIndex;
    layer = moved.layer;
    width = moved.width;
    height = moved.height;
    channels = moved.channels;
    filePath = moved.filePath;
    return true;
}

} // namespace vesk
