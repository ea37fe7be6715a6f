#include "assets/Texture.h"

#include <cstdio>
#include <iostream>
#include <vector>

#include <glad/gl.h>

#include "assets/TextureArrays.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vesk {

namespace {

struct DecodedImage {
    stbi_uc* pixels = nullptr;
    int width = 0, height = 0, channels = 0;
    ~DecodedImage() { stbi_image_free(pixels); }
};

// Decodes with the file's own channel count; stb reduces 16-bit channels to 8 bits (high byte).
bool Decode(const std::string& path, DecodedImage& image) {
    stbi_set_flip_vertically_on_load(1);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    image.pixels = stbi_load_from_file(file, &image.width, &image.height, &image.channels, 0);
    std::fclose(file);
    return image.pixels != nullptr && image.width > 0 && image.height > 0 && image.channels >= 1 &&
           image.channels <= 4;
}

// Grey and grey-alpha images become RGBA so they sample as the picture they show.
std::vector<stbi_uc> ExpandToRGBA(const DecodedImage& image) {
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<stbi_uc> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc grey = image.pixels[i * image.channels];
        const stbi_uc alpha = image.channels == 2 ? image.pixels[i * 2 + 1] : 255;
        rgba[i * 4 + 0] = grey;
        rgba[i * 4 + 1] = grey;
        rgba[i * 4 + 2] = grey;
        rgba[i * 4 + 3] = alpha;
    }
    return rgba;
}

} // namespace

bool Texture::LoadFromFile(const std::string& path) {
    filePath = path;
    if (path.empty()) return false;

    DecodedImage image;
    if (!Decode(path, image)) {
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
    channels = image.channels;

    std::vector<stbi_uc> expanded;
    const stbi_uc* pixels = image.pixels;
    GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
    if (image.channels < 3) {
        expanded = ExpandToRGBA(image);
        pixels = expanded.data();
        format = GL_RGBA;
    }

    // Rows of 3-channel images are tightly packed; the default alignment of 4 would read past them.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    TakeGLError(); // only errors of this upload count
    glBindTexture(GL_TEXTURE_2D_ARRAY, textureArrays()[arrayIndex].id);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(layer), image.width, image.height, 1, format,
                    GL_UNSIGNED_BYTE, pixels);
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
