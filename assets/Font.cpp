#include "assets/Font.h"

#include <iostream>

namespace vesk {

// Glyph rasterisation arrives with the text rendering work; until then a load fails openly so
// callers treat the font as absent instead of drawing from an empty atlas.
bool Font::LoadFromFile(const std::string& path) {
    std::cerr << "[Font] Loading fonts is not built yet: " << path << "\n";
    return false;
}

} // namespace vesk
