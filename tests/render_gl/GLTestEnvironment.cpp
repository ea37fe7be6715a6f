/*
 * Gives the GL tests their shared surroundings: a temporary game folder holding the shaders, an
 * offscreen window with its GL context, and texture array limits queried from that context. The
 * environment is registered during static initialisation, so googletest runs SetUp before the
 * first test and TearDown after the last one. One function-local path carries the folder from
 * SetUp to the tests and on to TearDown. The pixel readers work only while the context is current;
 * the PNG writers need no GL and report failures through googletest assertions.
 */
#include "tests/render_gl/GLTestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "app/HeadlessWindow.h"
#include "platform/Window.h"
#include "render/GLLimits.h"

#include "tools/imagegen/StbImageWrite.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

fs::path& gameFolder() {
    static fs::path folder;
    return folder;
}

class GLEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vesk_render_gl_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gameFolder() = pattern;
        fs::create_directories(gameFolder() / "bin" / "Shaders");
        fs::create_directories(gameFolder() / "Assets");
        for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
            fs::copy_file(entry.path(), gameFolder() / "bin" / "Shaders" / entry.path().filename());
        fs::current_path(gameFolder() / "bin");

        // No display needed: the frame goes into the offscreen window of a headless run.
        static HeadlessWindow window;
        std::string failure;
        ASSERT_TRUE(window.Open({TestWindowWidth, TestWindowHeight}, failure)) << failure;
        glEnable(GL_DEPTH_TEST);
        // The limits are queried from the driver, which needs the context that Open has just made.
        RunningGame().graphics.textureArrays.limits = ArrayLimits(QueryGLLimits());
    }
    void TearDown() override {
        std::error_code ignored;
        // The process steps out of the folder before deleting it. The error_code overloads keep a
        // failed cleanup from throwing.
        fs::current_path("/tmp", ignored);
        fs::remove_all(gameFolder(), ignored);
    }
};

// googletest takes ownership of the environment and deletes it; the variable exists only to make
// the registration run before main.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Highest byte first: 0x00000190 (400) is appended as 00 00 01 90.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    PutBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBigEndian32(png, Crc32(png.data() + start, png.size() - start));
}

} // namespace

const fs::path& GameFolder() { return gameFolder(); }

RGBA8 ReadFramebufferPixel(GLuint framebuffer, int x, int y) {
    RGBA8 pixel{};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer ? framebuffer : WindowFramebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixel;
}

RGBA8 ReadArrayTexel(GLuint arrayTexture, int layer, int x, int y) {
    RGBA8 texel{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // For an array texture the z offset selects the layer. The 4 is the buffer size in bytes,
    // exactly one RGBA texel.
    glGetTextureSubImage(arrayTexture, 0, x, y, layer, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, texel.data());
    return texel;
}

void WritePng8(const std::string& path, int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels)) << path;
}

// stb writes 8 bits only, so 16-bit files are put together here: one IDAT of stb's zlib stream.
void WritePng16(const std::string& path, int width, int height, const std::vector<std::uint16_t>& rgb) {
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        for (int i = 0; i < width * 3; ++i) {
            // Samples are stored row by row, three per pixel: with width 2, the green of pixel (1,
            // 1) is index 1 * 6 + 4 = 10.
            const std::uint16_t v = rgb[static_cast<std::size_t>(y * width * 3 + i)];
            raw.push_back(static_cast<std::uint8_t>(v >> 8));
            raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
    }
    int compressedSize = 0;
    unsigned char* compressed = stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &compressedSize, 8);
    ASSERT_NE(compressed, nullptr);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {16, 2, 0, 0, 0}); // 16 bits, RGB, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", std::vector<std::uint8_t>(compressed, compressed + compressedSize));
    STBIW_FREE(compressed);
    PutChunk(png, "IEND", {});
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
}

void WriteSolidPng(const std::string& path, int width, int height, RGBA8 colour) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    WritePng8(path, width, height, 4, pixels);
}
