// Glyph atlases rendered by FreeType: metrics, slots, the flipped layers and fonts that cannot load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "assets/AssetManager.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "tests/ui/UIWorld.h"
#include "tests/support/RunningGame.h"

namespace fs = std::filesystem;

namespace {

using Fonts = UIWorld;

// A font file placed in the running test's asset folder under its own UUID.
void AddFontFile(const std::string& name, const std::string& uuid, const std::string& content = {}) {
    const fs::path path = fs::path("../Assets/Fonts") / name;
    // A leftover from an earlier run has to go first: create_symlink throws if the path exists,
    // and writing through an old link would change the file it points to. remove deletes the link
    // itself and accepts a missing path.
    fs::remove(path);
    // Empty content stands for a real font, linked from the system folder; other content is
    // written as the font file itself.
    if (content.empty())
        fs::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", path);
    else
        std::ofstream(path, std::ios::binary) << content;
    std::ofstream(path.string() + ".meta", std::ios::binary) << "UUID: " << uuid << "\n";
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");
}

std::vector<unsigned char> AtlasLayer(const Font& font, int layer) {
    // One byte per texel, as only the red channel is read back.
    std::vector<unsigned char> texels(static_cast<std::size_t>(font.atlasWidth) * font.atlasHeight);
    // Rows must come back without padding. With the default alignment of 4, an atlas width that is
    // no multiple of 4 would shift every row and need more room than the vector has.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // In an array texture the layer is the z offset, so depth 1 reads exactly one character's
    // layer. Row 0 of the result is the row at v = 0.
    glGetTextureSubImage(RunningGame().graphics.textureArrays[font.arrayIndex].id, 0, 0, 0, layer, static_cast<GLsizei>(font.atlasWidth),
                         static_cast<GLsizei>(font.atlasHeight), 1, GL_RED, GL_UNSIGNED_BYTE,
                         static_cast<GLsizei>(texels.size()), texels.data());
    return texels;
}

TEST_F(Fonts, DejaVuMetricsAtFourHundredPixels) {
    StartScene(); // the render start preloads both fonts
    const auto font = LoadedFont();
    ASSERT_TRUE(font);
    const Glyph& space = font->glyphs[' '];
    EXPECT_EQ(space.size, vec2(0, 0));
    // Advances are in 1/64 pixel, hence the shift by 6. A space has no bitmap but must still move
    // the pen.
    EXPECT_GT(space.advance >> 6, 0u);
    const Glyph& a = font->glyphs['A'];
    EXPECT_EQ(a.size, vec2(268, 292));
    EXPECT_EQ(a.layer, 'A');
    EXPECT_GT(a.advance >> 6, 0u);
    EXPECT_EQ(a.bearing.y, 292.0f) << "'A' sits on the baseline";

    // Every character has a layer of its own, indexed by its code, and all layers of an array
    // texture share one size. The atlas is therefore as wide as the widest glyph and as tall as
    // the tallest, which may be two different characters.
    float widest = 0, tallest = 0;
    for (int c = 0; c < 128; ++c) {
        EXPECT_EQ(font->glyphs[c].layer, c);
        widest = std::max(widest, font->glyphs[c].size.x);
        tallest = std::max(tallest, font->glyphs[c].size.y);
    }
    EXPECT_EQ(font->atlasWidth, static_cast<std::uint32_t>(widest));
    EXPECT_EQ(font->atlasHeight, static_cast<std::uint32_t>(tallest));
    const TextureArraySlot& slot = RunningGame().graphics.textureArrays[font->arrayIndex];
    EXPECT_EQ(slot.layerCount, 128);
    // The slot is exactly full, which leaves no room for an image to be added to it.
    EXPECT_EQ(slot.capacity, 128);
    EXPECT_EQ(slot.width, static_cast<int>(font->atlasWidth));
    EXPECT_EQ(slot.height, static_cast<int>(font->atlasHeight));
}

TEST_F(Fonts, TwoFontsTakeTwoSlotsAndNoImageSharesThem) {
    StartScene();
    const auto a = LoadedFont(FontA), b = LoadedFont(FontB);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->arrayIndex, b->arrayIndex);
    EXPECT_EQ(a->atlasWidth, b->atlasWidth) << "the same file twice: equal sizes, still two slots";
    // An image of exactly the atlas size goes to a slot of its own.
    Texture image(&RunningGame().graphics.textureArrays);
    // Asking for the very size of the atlas is the hard case: the dimensions match both font
    // slots, so only their being full or reserved can keep the image out.
    AllocateLayer(RunningGame().graphics.textureArrays, image, static_cast<int>(a->atlasWidth), static_cast<int>(a->atlasHeight));
    EXPECT_NE(image.arrayIndex, static_cast<std::int64_t>(a->arrayIndex));
    EXPECT_NE(image.arrayIndex, static_cast<std::int64_t>(b->arrayIndex));
    EXPECT_EQ(RunningGame().graphics.textureArrays[a->arrayIndex].layerCount, 128);
}

TEST_F(Fonts, EachLayerHoldsTheGlyphBitmapBottomRowFirst) {
    StartScene();
    const auto font = LoadedFont();
    ASSERT_TRUE(font);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, DejaVuSansPath, 0, &face), 0);
    // The reference bitmaps must be rendered at the font's own pixel height. Width 0 means the
    // same as the height.
    FT_Set_Pixel_Sizes(face, 0, 400);
    for (char c : {'A', 'g', '@'}) {
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER), 0);
        // The bitmap belongs to the face's single glyph slot and is overwritten by the next
        // FT_Load_Char, so each character is compared before the next is loaded.
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const std::vector<unsigned char> layer = AtlasLayer(*font, c);
        int mismatches = 0;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned x = 0; x < bitmap.width; ++x) {
                // FreeType's bitmap starts with the top row, the layer with the bottom one: layer
                // row 0 is compared with bitmap row rows - 1. Bitmap rows lie pitch bytes apart,
                // which can be more than the width.
                const unsigned char expected = bitmap.buffer[(bitmap.rows - 1 - row) * bitmap.pitch + x];
                // Differences are counted, so a wrong glyph gives one failure and not one for each
                // texel.
                mismatches += layer[row * font->atlasWidth + x] != expected;
            }
        EXPECT_EQ(mismatches, 0) << c;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(Fonts, AFileThatIsNoFontFailsAndTakesNoSlot) {
    StartScene();
    AddFontFile("broken.ttf", "test-broken-font", "this is not a TrueType file");
    // Taken slots are counted before and after, because a failed load must give back any slot it
    // claimed.
    int claimed = 0;
    for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) claimed += !slot.IsFree();
    // The font's own error and the asset manager's line, both on the log.
    const std::string out = LogOf([] { EXPECT_EQ(AssetManager::GetFont(RunningGame().assets, "test-broken-font"), nullptr); });
    const std::string& errors = out;
    EXPECT_NE(out.find("[AssetManager] Failed to load: ../Assets/Fonts/broken.ttf"), std::string::npos) << out;
    EXPECT_NE(errors.find("[Font] error: ../Assets/Fonts/broken.ttf is not a font FreeType can read"), std::string::npos)
        << errors;
    int after = 0;
    for (const TextureArraySlot& slot : RunningGame().graphics.textureArrays) after += !slot.IsFree();
    EXPECT_EQ(after, claimed);
}

// A damaged font whose em is 16 units makes every outline over a hundred times too large: those
// glyphs are refused before they are rendered (rendering them would take minutes), the rest load.
TEST(FontFile, GlyphsFarLargerThanTheirHeightAreRefusedUnrendered) {
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file header takes 12 bytes, so the table count at bytes 4 and 5 can be read.
    ASSERT_GT(bytes.size(), 12u);
    // TrueType numbers are big-endian. The bytes are widened to unsigned 32 bits first, as
    // shifting a promoted int by 24 could overflow.
    const auto read32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    };
    const std::size_t tables = std::size_t(bytes[4]) << 8 | bytes[5];
    std::size_t head = 0;
    // The table directory follows the header with 16 bytes per entry: a four-letter tag, then the
    // table's offset at byte 8. For entry 2 the tag is at 44 and the offset at 52.
    for (std::size_t t = 0; t < tables; ++t)
        if (std::equal(bytes.begin() + 12 + 16 * t, bytes.begin() + 16 + 16 * t, "head")) head = read32(12 + 16 * t + 8);
    ASSERT_NE(head, 0u);
    // Outlines are scaled by pixel height / unitsPerEm, so a smaller em enlarges each glyph. The
    // field is two bytes, high byte first, at offset 18 of the head table.
    bytes[head + 18] = 0; // unitsPerEm = 16
    bytes[head + 19] = 16;

    GlyphRaster raster;
    // Refusing some glyphs is no failure of the font: the call still returns true, and
    // raster.rendered tells which characters have a usable result.
    const std::string errors = StderrOf([&] { EXPECT_TRUE(RasterizeFont(bytes.data(), bytes.size(), "big.ttf", raster)); });
    EXPECT_NE(errors.find("[Font] warning: big.ttf: character 65 is larger than a glyph can be; it shows nothing"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(raster.rendered['A']);
    // A space has no outline that could be too large, so it stays usable. The atlas limits below
    // show that refused glyphs do not count towards the layer size.
    EXPECT_TRUE(raster.rendered[' ']);
    EXPECT_LE(raster.atlasWidth, 1600u);
    EXPECT_LE(raster.atlasHeight, 1600u);
}

TEST_F(Fonts, WithEverySlotTakenAFontFailsToLoad) {
    StartScene();
    // This is a readable font, so the lack of a slot is the only reason left for the load to fail.
    AddFontFile("bold.ttf", "test-bold-font");
    // A layer count without a texture id is enough to mark a slot as taken; no GL texture needs to
    // be made.
    for (TextureArraySlot& slot : RunningGame().graphics.textureArrays)
        if (slot.id == 0 && slot.layerCount == 0) slot.layerCount = 1; // claimed by someone
    // The font's own error and the asset manager's line, both on the log.
    const std::string out = LogOf([] { EXPECT_EQ(AssetManager::GetFont(RunningGame().assets, "test-bold-font"), nullptr); });
    const std::string& errors = out;
    EXPECT_NE(errors.find("[Font] error: ../Assets/Fonts/bold.ttf: every texture-array slot is taken"), std::string::npos)
        << errors;
    EXPECT_NE(out.find("[AssetManager] Failed to load: ../Assets/Fonts/bold.ttf"), std::string::npos) << out;
}

} // namespace
