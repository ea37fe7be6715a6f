#pragma once
// A TrueType font rendered into a glyph atlas of 128 layers (one per character code 0 ... 127).
#include <array>
#include <cstdint>
#include <string>

#include "assets/IAsset.h"
#include "platform/Math.h"

namespace vesk {

struct Glyph {
    std::int32_t layer = 0;
    vec2 size{0, 0};
    vec2 bearing{0, 0};
    std::uint32_t advance = 0; // 26.6 fixed point: shift right by 6 for pixels
};

class Font : public IAsset {
public:
    bool LoadFromFile(const std::string& path) override;

    std::uint64_t arrayIndex = ~std::uint64_t{0};
    std::array<Glyph, 128> glyphs{};
    std::uint32_t atlasWidth = 0;
    std::uint32_t atlasHeight = 0;
};

} // namespace vesk
