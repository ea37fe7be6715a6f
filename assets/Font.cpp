#include "assets/Font.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <glad/gl.h>

#include "assets/TextureArrays.h"
#include "platform/FileText.h"
#include "platform/Log.h"

namespace vesk {

namespace {

// In pixels; the limit below works out to 4 * 400 = 1600.
constexpr FT_UInt PixelHeight = 400;
// Glyphs drawn at that height are far smaller; a larger one comes from a damaged font.
constexpr FT_Pos MaxGlyphPixels = 4 * PixelHeight;

// The first slot nothing has claimed (no storage, no layers handed out); -1 when every slot is taken.
int FirstUnclaimedSlot(TextureArrays& slots) {
    for (int i = 0; i < MaxTextureArrays; ++i)
        if (slots[i].id == 0 && slots[i].layerCount == 0) return i;
    return -1;
}

// The glyph's coverage, one byte per pixel, bottom row first (the atlas is stored flipped).
// Grey bitmaps are copied row by row through their pitch; one-bit bitmaps (fonts with embedded
// monochrome strikes) are expanded to 0 / 255. Other pixel modes give no pixels.
bool FlippedCoverage(const FT_Bitmap& bitmap, std::vector<unsigned char>& out) {
    const unsigned width = bitmap.width, rows = bitmap.rows;
    out.assign(static_cast<std::size_t>(width) * rows, 0);
    // A blank character such as the space succeeds with no pixels, so it still counts as rendered
    // and keeps its advance.
    if (width == 0 || rows == 0) return true;
    const int pitch = bitmap.pitch;
    // The distance between rows in FreeType's buffer can exceed the width because of padding, so
    // the source steps by stride and the target by width.
    const unsigned stride = static_cast<unsigned>(std::abs(pitch));
    for (unsigned r = 0; r < rows; ++r) {
        // A positive pitch stores the top row first, a negative one the bottom row first.
        const unsigned memoryRow = pitch >= 0 ? rows - 1 - r : r;
        const unsigned char* source = bitmap.buffer + static_cast<std::size_t>(memoryRow) * stride;
        unsigned char* target = out.data() + static_cast<std::size_t>(r) * width;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned x = 0; x < width; ++x) target[x] = source[x];
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x80 >> 2 =
            // 0x20.
            for (unsigned x = 0; x < width; ++x) target[x] = (source[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        } else {
            return false;
        }
    }
    return true;
}

void ReportGlyph(const std::string& path, unsigned code, const char* what) {
    Log(LogLevel::Warning, "Font", path, ": character ", code, " ", what, "; it shows nothing");
}

} // namespace

bool RasterizeFont(const unsigned char* bytes, std::size_t size, const std::string& path, GlyphRaster& raster) {
    raster = GlyphRaster{};
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        Log(LogLevel::Error, "Font", "FreeType could not be started for ", path);
        return false;
    }
    FT_Face face = nullptr;
    if (!bytes || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max()) ||
        FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), 0, &face) != 0) {
        Log(LogLevel::Error, "Font", path, " is not a font FreeType can read");
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, PixelHeight);
    // Each character's bitmap, kept flipped for its layer; the atlas layer size is the largest of them.
    for (unsigned c = 0; c < Font::Glyphs; ++c) {
        // Loaded first and rendered after a size check: a damaged font can describe glyphs so large
        // that rendering them alone takes minutes.
        const FT_GlyphSlot glyph = face->glyph;
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) {
            ReportGlyph(path, c, "could not be rendered");
            continue;
        }
        if (glyph->metrics.width / 64 > MaxGlyphPixels || glyph->metrics.height / 64 > MaxGlyphPixels) {
            ReportGlyph(path, c, "is larger than a glyph can be");
            continue;
        }
        if (FT_Render_Glyph(glyph, FT_RENDER_MODE_NORMAL) != 0) {
            ReportGlyph(path, c, "could not be rendered");
            continue;
        }
        raster.atlasWidth = std::max<std::uint32_t>(raster.atlasWidth, glyph->bitmap.width);
        raster.atlasHeight = std::max<std::uint32_t>(raster.atlasHeight, glyph->bitmap.rows);
        if (!FlippedCoverage(glyph->bitmap, raster.coverage[c])) {
            ReportGlyph(path, c, "has a bitmap format the atlas cannot hold");
            raster.coverage[c].clear();
            continue;
        }
        raster.rendered[c] = true;
        Glyph& g = raster.glyphs[c];
        g.layer = static_cast<std::int32_t>(c);
        g.size = {static_cast<float>(glyph->bitmap.width), static_cast<float>(glyph->bitmap.rows)};
        g.bearing = {static_cast<float>(glyph->bitmap_left), static_cast<float>(glyph->bitmap_top)};
        g.advance = static_cast<std::uint32_t>(glyph->advance.x);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

bool Font::LoadFromFile(const std::string& path) {
    glyphs = {};
    atlasWidth = atlasHeight = 0;
    const int slotIndex = arrays ? FirstUnclaimedSlot(*arrays) : -1;
    if (slotIndex < 0) {
        Log(LogLevel::Error, "Font", path,
            ": every texture-array slot is taken, no room for its glyph atlas");
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        Log(LogLevel::Error, "Font", path, " cannot be read");
        return false;
    }
    GlyphRaster raster;
    if (!RasterizeFont(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path, raster)) return false;
    atlasWidth = raster.atlasWidth;
    atlasHeight = raster.atlasHeight;

    TextureArraySlot& slot = (*arrays)[slotIndex];
    glGenTextures(1, &slot.id);
    glBindTexture(GL_TEXTURE_2D_ARRAY, slot.id);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    TakeGLError();
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GlyphAtlasFormat, static_cast<GLsizei>(atlasWidth),
                 static_cast<GLsizei>(atlasHeight), static_cast<GLsizei>(Glyphs), 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    if (TakeGLError() != GL_NO_ERROR) {
        Log(LogLevel::Error, "Font", path, ": the GL gave no storage for its glyph atlas of ", Glyphs,
            " layers of ", atlasWidth, "x", atlasHeight);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glDeleteTextures(1, &slot.id);
        slot = TextureArraySlot{};
        return false;
    }
    slot.width = static_cast<int>(atlasWidth);
    slot.height = static_cast<int>(atlasHeight);
    slot.capacity = static_cast<int>(Glyphs);
    slot.format = GlyphAtlasFormat;
    arrayIndex = static_cast<std::uint64_t>(slotIndex);

    // Each rendered character's bitmap into its own layer.
    for (unsigned c = 0; c < Glyphs; ++c) {
        if (!raster.rendered[c]) continue;
        const Glyph& g = raster.glyphs[c];
        if (!raster.coverage[c].empty())
            glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(c), static_cast<GLsizei>(g.size.x),
                            static_cast<GLsizei>(g.size.y), 1, GL_RED, GL_UNSIGNED_BYTE, raster.coverage[c].data());
        slot.layerCount += 1;
        glyphs[c] = g;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        Log(LogLevel::Error, "Font", path, ": uploading its glyphs failed (GL error ", error, ")");
        glyphs = {};
        return false;
    }
    return true;
}

} // namespace vesk
