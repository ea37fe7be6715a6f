// The font renderer (FreeType at 400 pixels, our flipped coverage) over any bytes.
#include <cstddef>
#include <cstdint>

#include "assets/Font.h"
#include "fuzz/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::SilenceStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vesk::GlyphRaster raster;
    // A rejected font is a normal outcome, not a finding.
    if (!vesk::RasterizeFont(data, size, "fuzz.ttf", raster)) return 0;
    for (unsigned c = 0; c < vesk::Font::Glyphs; ++c) {
        const vesk::Glyph& g = raster.glyphs[c];
        // A rendered glyph must have one coverage element per pixel, so 20 by 30 needs 600. A
        // mismatch traps, which the fuzzer records as a crash.
        if (raster.rendered[c] &&
            raster.coverage[c].size() != static_cast<std::size_t>(g.size.x) * static_cast<std::size_t>(g.size.y))
            __builtin_trap();
    }
    return 0;
}
