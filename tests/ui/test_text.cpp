// Text layout: glyph quads from the font's metrics on the 1920 x 1080 reference screen, centring,
// glyph reuse, hidden surplus glyphs, skipped bytes, and what reaches the UI image.
#include <cmath>

#include "tests/ui/UIWorld.h"
#include "render/RenderRecords.h"

namespace {

using TextLayout = UIWorld;

// Edges of a glyph in normalized device coordinates, -1 to 1 across the screen with y upwards.
struct Quad {
    float left, right, bottom, top;
};

// Where glyph c goes with the pen at `pen` and the baseline at `baseline` (reference units), scale k.
Quad ExpectedQuad(const Font& font, unsigned char c, float pen, float baseline, float k) {
    const Glyph& g = font.glyphs[c];
    // Reference units become device coordinates by * 2 / 1920 - 1: a pen at 480 with no bearing
    // gives -0.5. The bearing is part of the glyph and is scaled; the pen position is not.
    const float left = (k * g.bearing.x + pen) * 2 / 1920 - 1;
    // size.y - bearing.y is how far the glyph hangs below the baseline, 0 for a letter that sits
    // on it. With a baseline of 432 such a letter has its bottom edge at -0.2.
    const float bottom = (baseline - (g.size.y - g.bearing.y) * k) * 2 / 1080 - 1;
    return {left, left + k * g.size.x * 2 / 1920, bottom, bottom + g.size.y * k * 2 / 1080};
}

// The shift drops the fraction of a pixel before scaling: an advance of 6432 is 100.5 pixels and
// counts as 100, or 50 at scale 0.5. Scaling first would give slightly different pen positions.
float Advance(const Font& font, unsigned char c, float k = 1) { return static_cast<float>(font.glyphs[c].advance >> 6) * k; }

void ExpectQuad(const Mesh& mesh, Quad q, float z, const char* what) {
    // The assertion leaves this helper before the loop can index missing vertices; the calling
    // test goes on.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    const vec3 corners[4] = {{q.left, q.top, z}, {q.right, q.top, z}, {q.right, q.bottom, z}, {q.left, q.bottom, z}};
    for (int i = 0; i < 4; ++i) {
        // The tolerance of 1e-5 is about 0.01 of a reference unit across the width, enough for
        // rounding and far below a visible shift.
        EXPECT_NEAR(mesh.vertices[i].position.x, corners[i].x, 1e-5f) << what << " corner " << i;
        EXPECT_NEAR(mesh.vertices[i].position.y, corners[i].y, 1e-5f) << what << " corner " << i;
        EXPECT_FLOAT_EQ(mesh.vertices[i].position.z, corners[i].z) << what << " corner " << i;
    }
}

TEST_F(TextLayout, GlyphQuadsFollowTheFontMetrics) {
    const Entity text = Text("Hi", {0.25f, 0.4f, 0.2f}, 0.5f, false, {0.2f, 0.4f, 0.6f});
    StartUIScene();
    const auto font = LoadedFont();
    ASSERT_TRUE(font);
    const Textbox& box = Box(text);
    ASSERT_EQ(box.glyphMeshes.size(), 2u);
    const float pen = 0.25f * 1920, baseline = 0.4f * 1080;
    ExpectQuad(MeshOf(box.glyphMeshes[0]), ExpectedQuad(*font, 'H', pen, baseline, 0.5f), 0.2f, "H");
    // The second glyph starts where the scaled advance of the first one ends; the width of the
    // bitmap plays no part.
    ExpectQuad(MeshOf(box.glyphMeshes[1]), ExpectedQuad(*font, 'i', pen + Advance(*font, 'H', 0.5f), baseline, 0.5f),
               0.2f, "i");

    const Glyph& h = font->glyphs['H'];
    const Mesh& first = MeshOf(box.glyphMeshes[0]);
    // A layer has the size of the largest glyph, so a smaller one fills only its corner at (0, 0),
    // and the coordinates end at the glyph's own size. Layers start with the bottom row, hence v
    // at the top corners and 0 at the bottom ones.
    const float u = h.size.x / font->atlasWidth, v = h.size.y / font->atlasHeight;
    const vec2 uvs[4] = {{0, v}, {u, v}, {u, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(first.vertices[i].uv.x, uvs[i].x, 1e-6f);
        EXPECT_NEAR(first.vertices[i].uv.y, uvs[i].y, 1e-6f);
        EXPECT_EQ(first.vertices[i].arraySlot, static_cast<std::int32_t>(font->arrayIndex));
        EXPECT_EQ(first.vertices[i].layer, 'H');
        EXPECT_EQ(first.vertices[i].visible, 1);
        EXPECT_EQ(first.vertices[i].colour, vec4(0.2f, 0.4f, 0.6f, 1));
        EXPECT_EQ(graphics.meshes[MeshId{box.glyphMeshes[0]}].batchId, TextBatch);
    }
}

TEST_F(TextLayout, CentredTextMovesLeftByHalfItsWidth) {
    const Entity text = Text("Hi", {0.5f, 0.5f, 0}, 1.0f, true);
    StartUIScene();
    const auto font = LoadedFont();
    // Half the width in device coordinates is (width / 2) * 2 / 1920, so the factors cancel. A
    // text 480 units wide moves by 0.25.
    const float shift = (Advance(*font, 'H') + Advance(*font, 'i')) / 1920;
    Quad h = ExpectedQuad(*font, 'H', 960, 540, 1), i = ExpectedQuad(*font, 'i', 960 + Advance(*font, 'H'), 540, 1);
    for (Quad* q : {&h, &i}) q->left -= shift, q->right -= shift;
    ExpectQuad(MeshOf(Box(text).glyphMeshes[0]), h, 0, "H");
    ExpectQuad(MeshOf(Box(text).glyphMeshes[1]), i, 0, "i");
}

TEST_F(TextLayout, BytesOfCharactersBeyondAsciiMakeNoGlyphAndNoAdvance) {
    // The two bytes are one character in UTF-8. The literal is split because a hex escape takes in
    // all hex digits that follow, and 'b' is one.
    const Entity text = Text("a\xC3\xA9" "b", {0.1f, 0.1f, 0});
    StartUIScene();
    const auto font = LoadedFont();
    ASSERT_EQ(Box(text).glyphMeshes.size(), 2u);
    // The pen starts at 0.1 * 1920 = 192, and 'b' follows 'a' directly, with nothing added for the
    // skipped bytes.
    ExpectQuad(MeshOf(Box(text).glyphMeshes[1]), ExpectedQuad(*font, 'b', 192 + Advance(*font, 'a'), 108, 1), 0, "b");
}

TEST_F(TextLayout, ShrinkingHidesSurplusGlyphsAndGrowingReusesThem) {
    const Entity text = Text("Hello", {0.1f, 0.5f, 0});
    StartUIScene();
    // A copy, as the box's own list is compared with it after later layouts.
    const std::vector<std::uint64_t> five = Box(text).glyphMeshes;
    ASSERT_EQ(five.size(), 5u);
    const std::size_t meshCount = graphics.meshes.size();

    ui.SetText(text, "Hi");
    UIFrame();
    EXPECT_EQ(Box(text).glyphMeshes, five);
    EXPECT_EQ(VisibleGlyphs(text), 2);
    // The second mesh held 'e' before; reuse must rewrite its layer and not just its position.
    EXPECT_EQ(MeshOf(five[1]).vertices[0].layer, 'i');

    ui.SetText(text, "World");
    UIFrame();
    EXPECT_EQ(Box(text).glyphMeshes, five);
    EXPECT_EQ(VisibleGlyphs(text), 5);
    EXPECT_EQ(graphics.meshes.size(), meshCount) << "no mesh is made once the longest text has been seen";

    ui.SetText(text, "Hello, world");
    UIFrame();
    EXPECT_EQ(Box(text).glyphMeshes.size(), 12u);
    // The text has 12 characters, and the space takes a mesh too. Five are reused, so seven are
    // new.
    EXPECT_EQ(graphics.meshes.size(), meshCount + 7);
}

// What reaches the UI image: the text colour inside a stem of 'H', nothing beside it; an empty
// text hides every glyph and a later text shows them again.
TEST_F(TextLayout, TextIsDrawnInItsColourAndAnEmptyTextShowsNothing) {
    const vec3 at{0.25f, 0.3f, 0};
    const Entity text = Text("H", at, 1.0f, false, {0, 1, 0});
    StartUIScene();
    UIFrame();
    const vec2 stem = InsideStemOfH();
    const int x = ToPixelX(at.x * 1920 + stem.x), y = ToPixelY(at.y * 1080 + stem.y);
    EXPECT_EQ(TargetPixel(UITarget, x, y), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(at.x * 1920 - 60), y), Clear);

    ui.SetText(text, "");
    UIFrame();
    EXPECT_EQ(VisibleGlyphs(text), 0);
    // The hidden mesh stays in the list, ready for the next text.
    EXPECT_EQ(Box(text).glyphMeshes.size(), 1u);
    EXPECT_EQ(TargetPixel(UITarget, x, y), Clear);

    ui.SetUIVisible(text, false);
    ui.SetText(text, "H");
    UIFrame();
    EXPECT_EQ(TargetPixel(UITarget, x, y), (Rgba{0, 255, 0, 255})) << "a new layout shows the glyphs again";
    // This time no new text follows, so no layout runs and the glyphs stay hidden.
    ui.SetUIVisible(text, false);
    UIFrame();
    EXPECT_EQ(TargetPixel(UITarget, x, y), Clear);
}

TEST_F(TextLayout, TextLiesAboveUIImagesWhateverTheirDepth) {
    const vec3 at{0.25f, 0.3f, 0.1f};
    // The image covers the whole screen and has a depth quite different from the text's, so
    // drawing the text on top cannot come from its position alone.
    Image({0, 0, 0.9f}, {1, 1}, RedImage);
    Text("H", at, 1.0f, false, {0, 1, 0});
    StartUIScene();
    UIFrame();
    const vec2 stem = InsideStemOfH();
    EXPECT_EQ(TargetPixel(UITarget, ToPixelX(at.x * 1920 + stem.x), ToPixelY(at.y * 1080 + stem.y)),
              (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(TargetPixel(UITarget, 5, 5), RedPixel);
}

TEST_F(TextLayout, AFontThatDoesNotLoadShowsNothingAndIsReportedOnce) {
    const Entity lost = Text("Lost", {0.1f, 0.1f, 0}, 1.0f, false, {1, 1, 1}, "no-such-font");
    const Entity shown = Text("H", {0.25f, 0.3f, 0});
    const std::string out = StderrOf([&] {
        StartUIScene();
        UIFrame();
        ui.SetText(lost, "Still lost");
        UIFrame();
        // The second box asks for the same missing font, so the single report expected below is
        // one per font, not one per box, frame or text change.
        ui.SetFont(shown, "no-such-font"); // a shown text whose font goes missing is hidden
        UIFrame();
    });
    std::size_t reports = 0;
    // Each search resumes one character after the last match, so every mention of the font's name
    // is counted.
    for (std::size_t at = out.find("no-such-font"); at != std::string::npos; at = out.find("no-such-font", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << out;
    EXPECT_NE(out.find("[UISystem] error: Font no-such-font did not load"), std::string::npos) << out;
    // This box never had a font and so never got meshes, while the other one keeps its mesh but
    // hides it.
    EXPECT_TRUE(Box(lost).glyphMeshes.empty());
    EXPECT_EQ(VisibleGlyphs(shown), 0);
    EXPECT_EQ(CoveredPixels(UITarget), 0);
}

} // namespace
