#pragma once
// One small window with a GL context for the whole test program, a scratch game folder whose bin/
// is the working directory (with the engine's shaders in bin/Shaders), and pixel helpers.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <glad/gl.h>


constexpr int TestWindowWidth = 160;
constexpr int TestWindowHeight = 90;

// The scratch game folder (parent of the working directory).
const std::filesystem::path& GameFolder();

using RGBA8 = std::array<std::uint8_t, 4>;

// Pixel (x, y), bottom-left origin, of colour attachment 0 of `framebuffer` (0: the window).
RGBA8 ReadFramebufferPixel(GLuint framebuffer, int x, int y);
// Texel (x, y) of one layer of a GL texture array.
RGBA8 ReadArrayTexel(GLuint arrayTexture, int layer, int x, int y);

// Image files for decoding tests: 8-bit with any channel count, or 16-bit RGB.
void WritePng8(const std::string& path, int width, int height, int channels, const std::vector<std::uint8_t>& pixels);
void WritePng16(const std::string& path, int width, int height, const std::vector<std::uint16_t>& rgb);
// A width x height RGBA image of one colour.
void WriteSolidPng(const std::string& path, int width, int height, RGBA8 colour);
