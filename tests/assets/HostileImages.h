#pragma once
// Image files that must be refused before a pixel is decoded, written byte by byte: forged headers
// that claim sizes their bytes cannot hold, other formats under a .png name, cut files. Each comes
// with the words its refusal must contain.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::hostile {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

inline std::string BigEndian32(std::uint32_t value) {
    return Bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                  static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

inline std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One PNG chunk with a correct CRC, so that nothing but what a case forges is wrong.
inline std::string Chunk(const std::string& type, const std::string& data) {
    return BigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian32(Crc32(type + data));
}

inline const std::string PngSignature = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});

// A PNG header for an 8-bit RGBA image of that size followed by `idat` as its only image data.
inline std::string ForgedPng(std::uint32_t width, std::uint32_t height, const std::string& idat) {
    const std::string header = BigEndian32(width) + BigEndian32(height) + Bytes({8, 6, 0, 0, 0});
    return PngSignature + Chunk("IHDR", header) + Chunk("IDAT", idat) + Chunk("IEND", "");
}

// An uncompressed true-colour TGA header claiming that size, and nothing after it.
inline std::string TgaHeader(int width, int height) {
    return Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF, height >> 8, 32, 8});
}

struct HostileImage {
    const char* name;   // file name, .png unless the case is about the name
    std::string bytes;
    std::string reason; // part of the refusal
};

// Cases that need no real image: `largestSide` is the GL's texture size limit.
inline std::vector<HostileImage> ForgedImages(int largestSide) {
    const std::string tiny = Bytes({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // zlib of nothing
    const std::string overLimit = std::to_string(largestSide + 1);
    return {
        // 18 bytes that stb_image reads as a 20562 x 14402 TGA.
        {"eighteen_bytes.png",
         Bytes({0x80, 0x00, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x00, 0x23, 0x52, 0x50, 0x42, 0x38, 0x08,
                0x63}),
         "the content is not PNG (it reads as TGA)"},
        {"tga_32768.png", TgaHeader(32768, 32768), "the content is not PNG"},
        {"tga_4096.png", TgaHeader(4096, 4096), "the content is not PNG (it reads as TGA)"},
        {"bmp_header.png", Bytes({'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 0, 0x10, 0, 0,
                                  0, 0x10, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0}),
         "the content is not PNG (it reads as BMP)"},
        {"empty.png", "", "the file is empty"},
        {"signature_only.png", PngSignature, "its PNG header is damaged"},
        {"half_header.png", (PngSignature + Chunk("IHDR", BigEndian32(64) + BigEndian32(64) + Bytes({8, 6, 0, 0, 0})))
                                .substr(0, 20),
         "its PNG header is damaged"},
        {"over_the_limit.png", ForgedPng(largestSide + 1, largestSide + 1, tiny),
         overLimit + "x" + overLimit + " exceeds the GL texture size limit"},
        {"beyond_the_decoder.png", ForgedPng(100000, 100000, tiny), "100000x100000 exceeds the GL texture size limit"},
        {"wide_30000x1.png", ForgedPng(30000, 1, tiny), "30000x1 exceeds the GL texture size limit"},
        {"tall_1x100000.png", ForgedPng(1, 100000, tiny), "1x100000 exceeds the GL texture size limit"},
        {"claims_4096x4096.png", ForgedPng(4096, 4096, tiny), "8 bytes of compressed pixels cannot hold 4096x4096"},
        {"no_image_data.png", PngSignature + Chunk("IHDR", BigEndian32(4) + BigEndian32(4) + Bytes({8, 6, 0, 0, 0})) +
                                  Chunk("IEND", ""),
         "0 bytes of compressed pixels cannot hold 4x4"},
        {"cut_in_a_chunk.png", ForgedPng(16, 16, std::string(300, 'x')).substr(0, 100),
         "the file ends inside its IDAT chunk (300 bytes announced, 59 there): it is truncated"},
        {"no_end.png", PngSignature + Chunk("IHDR", BigEndian32(4) + BigEndian32(4) + Bytes({8, 6, 0, 0, 0})) +
                           Chunk("IDAT", tiny),
         "the file ends before its IEND chunk: it is truncated"},
    };
}

} // namespace vesk::hostile
