#pragma once
// A TrueType font rendered once, at load, into a glyph atlas: one texture-array slot whose layer c
// holds the coverage of character code c (0 ... 127) in its red channel, bottom row first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "assets/IAsset.h"
#include "platform/Math.h"

namespace vesk {

struct Glyph {
    std::int32_t layer = 0;    // atlas layer: the character code
    vec2 size{0, 0};           // bitmap width and height in pixels
    vec2 bearing{0, 0};        // left offset from the pen, top offset above the baseline
    std::uint32_t advance = 0; // 26.6 fixed point: shift right by 6 for pixels
};

// Internal format of glyph-atlas slots; no image ever shares such a slot.
constexpr GLenum GlyphAtlasFormat = GL_R8;

class Font;

// A font's characters 0 ... 127 rendered by FreeType at 400 pixels height, before any GL: each
// character's metrics and its coverage bottom row first, and the atlas layer size (the largest bitmap).
struct GlyphRaster {
    std::array<Glyph, 128> glyphs{};
    std::array<bool, 128> rendered{};                       // false: FreeType could not render it
    std::array<std::vector<unsigned char>, 128> coverage{}; // width x rows bytes
    std::uint32_t atlasWidth = 0;
    std::uint32_t atlasHeight = 0;
};

// Renders the font in `bytes`; false when they are no font FreeType reads. `path` names it in messages.
bool RasterizeFont(const unsigned char* bytes, std::size_t size, const std::string& path, GlyphRaster& raster);

struct TextureArrays;

class Font : public IAsset {
public:
    static constexpr unsigned Glyphs = 128;

    // A font's atlas is a slot of `arrays` (none: it finds no slot).
    explicit Font(TextureArrays* arrays = nullptr) : arrays(arrays) {}

    // Renders characters 0 ... 127 at 400 pixels height into the first unclaimed slot. A character
    // FreeType cannot render keeps a zero glyph (no room, no pixels). False without a free slot or
    // when the file is no font.
    bool LoadFromFile(const std::string& path) override;

    TextureArrays* arrays = nullptr;
    std::uint64_t arrayIndex = ~std::uint64_t{0};
    std::array<Glyph, Glyphs> glyphs{};
    std::uint32_t atlasWidth = 0;  // widest bitmap
    std::uint32_t atlasHeight = 0; // tallest bitmap
};

} // namespace vesk
