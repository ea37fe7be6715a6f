#include "assets/Texture.h"

#include <cstdio>
#include <limits>
#include <iostream>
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
// Twice the largest texture size a GL offers: a larger image could never be shown, and refusing it
// before decoding keeps a forged header from asking for tens of gigabytes. Sizes between the GL's
// limit and this one reach the texture-array check, which names the limit.
#define STBI_MAX_DIMENSIONS 32768
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vesk {

ImagePixels DecodeImage(const unsigned char* bytes, std::size_t size) {
    ImagePixels image;
    if (!bytes || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return image;
    stbi_set_flip_vertically_on_load(1);
    int width = 0, height = 0, channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 0);
    if (!decoded) return image;
    if (width > 0 && height > 0 && channels >= 1 && channels <= 4) {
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
    }
    stbi_image_free(decoded);
    return image;
}

bool Texture::LoadFromFile(const std::string& path) {
    filePath = path;
    if (path.empty()) return false;

    std::string bytes;
    const ImagePixels image = ReadWholeFile(path, bytes)
                                  ? DecodeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
                                  : ImagePixels{};
    if (image.width == 0) {
        std::cout << "[Texture] LoadFromFile: Failed to load texture from file: " << path << std::endl;
        return false;
    }

    AllocateLayer(*this, image.width, image.height);
    if (arrayIndex < 0 || arrayIndex >= MaxTextureArrays) {
        std::cout << "[Texture] LoadFromFile: No texture array slot left for a " << image.width << "x"
                  << image.height << " image: " << path << std::endl;
        return false;
    }
    if (!EnsureArrayStorage(static_cast<int>(arrayIndex), image.width, image.height, true)) {
        std::cout << "[Texture] LoadFromFile: No storage for " << path << " in texture array "
                  << arrayIndex << std::endl;
        arrayIndex = -1;
        return false;
    }

    width = image.width;
    height = image.height;
    channels = image.fileChannels;
    const GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;

    // Rows of 3-channel images are tightly packed; the default alignment of 4 would read past them.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    TakeGLError(); // only errors of this upload count
    glBindTexture(GL_TEXTURE_2D_ARRAY, textureArrays()[arrayIndex].id);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(layer), image.width, image.height, 1, format,
                    GL_UNSIGNED_BYTE, image.pixels.data());
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        std::cerr << "[Texture] error: uploading " << path << " into texture array " << arrayIndex
                  << " failed (GL error " << error << "); nothing is drawn from it\n";
        arrayIndex = -1;
        return false;
    }
    return true;
}

} // namespace vesk
