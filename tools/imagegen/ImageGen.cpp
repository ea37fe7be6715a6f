// Draws the demo game's images (sprites, tiles, background, UI pieces) as PNG files.
// Usage: vesk_imagegen OUTPUT_DIR NAME.png...  Every picture is drawn from code, deterministically.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/imagegen/StbImageWrite.h"

namespace {

// Straight alpha means r, g and b are not multiplied by a. The default is fully transparent, which
// is what a new Canvas holds.
struct Colour {
    float r = 0, g = 0, b = 0, a = 0; // 0 ... 1, straight alpha
};

// The channels are given as 0 ... 255, but alpha is already 0 ... 1.
constexpr Colour Rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// Alpha is interpolated along with the colour, and t is not clamped: 0 gives x, 1 gives y.
Colour Mix(Colour x, Colour y, float t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Deterministic value noise in [0, 1) for speckles and grain.
float Hash(int x, int y) {
    // The casts make the products wrap modulo 2^32, where signed ints would overflow with
    // undefined behaviour; negative coordinates are therefore allowed too.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Sixteen bits divided by 65536 give at most 65535/65536, so the result never reaches 1.
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65536.0f;
}

// Row 0 is the top of the picture, as in the file.
struct Canvas {
    int width, height;
    std::vector<Colour> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {}

    // Source-over blend of `c` with extra coverage `coverage` (0 ... 1).
    void Blend(int x, int y, Colour c, float coverage = 1.0f) {
        // Pixels outside the picture are dropped, so shapes may run over the edges without being
        // cut first.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        Colour& d = pixels[static_cast<std::size_t>(y * width + x)];
        const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
        // Half coverage of opaque white over opaque black gives outA = 0.5 + 1 * 0.5 = 1 and r =
        // 0.5. Over an empty pixel it gives outA = 0.5 and r = 1: the invisible colour below adds
        // nothing, so edges get no dark fringe.
        const float outA = a + d.a * (1 - a);
        // Nothing is visible in either layer, and the divisions below would be by zero.
        if (outA <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
        // Alpha is stored last because the three colour lines still read the old d.a.
        d.a = outA;
    }
    // Coverage of each pixel centre by a shape given as a signed distance (negative inside).
    void Shape(const std::function<float(float, float)>& distance, Colour c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The half-pixel offset samples the pixel's centre. A distance of -0.5 or less
                // covers the pixel fully, 0 covers half of it and 0.5 or more none, which smooths
                // the outline over one pixel. Each call tests the whole canvas, however small the
                // shape.
                const float d = distance(x + 0.5f, y + 0.5f);
                if (d < 0.5f) Blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
            }
    }
    // The corners are rounded inwards, so the shape keeps to the given edges. Distance is measured
    // to a box shrunk by `radius` and then reduced by `radius`. For Rect(0, 0, 128, 32, c, 6) the
    // half sizes become 58 and 10; at the centre qx = -58 and qy = -10, so the result is -10 - 6 =
    // -16, the distance to the top edge.
    void Rect(float x0, float y0, float x1, float y1, Colour c, float radius = 0) {
        Shape(
            [=](float x, float y) {
                const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
                const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
                return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
            },
            c);
    }
    void Ellipse(float cx, float cy, float rx, float ry, Colour c) {
        Shape(
            [=](float x, float y) {
                const float nx = (x - cx) / rx, ny = (y - cy) / ry;
                // Exact for a circle, approximate otherwise. With rx = 26 and ry = 13, a point one
                // pixel outside on the long axis gets (27/26 - 1) * 13 = 0.5, so the edge is
                // softer there. Both radii must be above zero, as they are divisors.
                return (std::sqrt(nx * nx + ny * ny) - 1.0f) * std::min(rx, ry);
            },
            c);
    }
    void Circle(float cx, float cy, float r, Colour c) { Ellipse(cx, cy, r, r, c); }
    // Triangle by its three corners (any winding).
    void Triangle(float ax, float ay, float bx, float by, float qx, float qy, Colour c) {
        // Signed distance from (x, y) to the line through two corners; its sign tells the side.
        // The two corners must differ, or len is zero.
        auto edge = [](float x0, float y0, float x1, float y1, float x, float y) {
            const float len = std::hypot(x1 - x0, y1 - y0);
            return ((x - x0) * (y1 - y0) - (y - y0) * (x1 - x0)) / len;
        };
        // The third corner lies on the inner side of the first edge, so its sign tells the
        // winding. Multiplying by it makes all three distances positive inside for either order of
        // corners.
        const float winding = edge(ax, ay, bx, by, qx, qy) > 0 ? 1.0f : -1.0f;
        Shape(
            [=](float x, float y) {
                // The nearest edge decides: the smallest inner distance, negated to fit Shape's
                // convention of negative inside.
                return -std::min({edge(ax, ay, bx, by, x, y) * winding, edge(bx, by, qx, qy, x, y) * winding,
                                            edge(qx, qy, ax, ay, x, y) * winding});
            },
            c);
    }
    // Replaces the pixels instead of blending, so it belongs before any shape. Dividing by height
    // - 1 gives the last row exactly `bottom`; the canvas needs at least two rows.
    void VerticalGradient(Colour top, Colour bottom) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<std::size_t>(y * width + x)] = Mix(top, bottom, y / float(height - 1));
    }
    void Fill(Colour c) { std::fill(pixels.begin(), pixels.end(), c); }

    // Writes four 8-bit channels per pixel, with rows packed at width * 4 bytes. Values are
    // clamped before rounding, so none can wrap in the byte: 0.5 becomes 128, and 1.2 would become
    // 255. Returns false when the PNG writer reports failure.
    bool Save(const std::string& path) const {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(pixels.size() * 4);
        for (const Colour& p : pixels)
            for (float v : {p.r, p.g, p.b, p.a})
                bytes.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
        return stbi_write_png(path.c_str(), width, height, 4, bytes.data(), width * 4) != 0;
    }
};

// One pose of the player figure, drawn into the 64 x 64 cell whose top-left corner is (ox, oy).
struct Pose {
    float stride = 0; // swings the legs, -1 ... 1
    float bob = 0;    // moves head and body down, pixels
    float tuck = 0;   // lifts the feet towards the body, pixels
    float lean = 0;   // shifts head and body forward (to the right), pixels
    bool blink = false;
    bool armsUp = false;
};

// Parts are painted back to front: legs, raised arms, body, head, face. The legs are placed from
// ox and oy, not from the shifted x and y, so bob and lean move the upper body while the feet stay
// put. Nothing clips to the cell, so a pose that reaches too far would paint into its neighbour.
void DrawPlayer(Canvas& c, float ox, float oy, const Pose& pose) {
    const Colour outline = Rgb(30, 35, 60);
    const Colour suit = Rgb(60, 120, 220);
    const Colour skin = Rgb(250, 205, 160);
    // The legs move by the same amount in opposite directions. A stride of 1.6 is 11.2 pixels, and
    // at -1.6 they cross: the left one starts at 33.2, the right one at 22.8.
    const float legSwing = 7.0f * pose.stride;
    // Only the lower end of the legs rises while their top stays at 46. A tuck of 12 ends them at
    // 50, level with the bottom of a body whose bob is -2.
    const float feet = 62 - pose.tuck;
    const float y = oy + pose.bob;
    const float x = ox + pose.lean;
    c.Rect(ox + 22 - legSwing, oy + 46, ox + 30 - legSwing, oy + feet, outline, 3);
    c.Rect(ox + 34 + legSwing, oy + 46, ox + 42 + legSwing, oy + feet, outline, 3);
    if (pose.armsUp) {
        c.Rect(x + 10, y + 14, x + 17, y + 34, outline, 3);
        c.Rect(x + 47, y + 14, x + 54, y + 34, outline, 3);
    }
    // Outlines are made by painting a dark shape and then one that is 2 pixels smaller on each
    // side over it; the head does the same with two circles.
    c.Rect(x + 16, y + 26, x + 48, y + 52, outline, 8);
    c.Rect(x + 18, y + 28, x + 46, y + 50, suit, 7);
    c.Rect(x + 22, y + 40, x + 42, y + 44, Rgb(240, 200, 60), 2);
    c.Circle(x + 32, y + 18, 14, outline);
    c.Circle(x + 32, y + 18, 12, skin);
    if (pose.blink) {
        c.Rect(x + 25, y + 15.5f, x + 30, y + 17, outline, 0.7f);
        c.Rect(x + 35, y + 15.5f, x + 40, y + 17, outline, 0.7f);
    } else {
        // The eyes move with the head and then 0.3 of the lean further, so a leaning figure looks
        // ahead.
        c.Circle(x + 27 + pose.lean * 0.3f, y + 16, 2.2f, outline);
        c.Circle(x + 37 + pose.lean * 0.3f, y + 16, 2.2f, outline);
    }
    c.Rect(x + 27, y + 22, x + 37, y + 24, Rgb(200, 90, 90), 1);
}

void DrawPlayer(Canvas& c, float ox, float stride) {
    Pose pose;
    pose.stride = stride;
    DrawPlayer(c, ox, 0, pose);
}

// The player's sheet: 4 columns x 3 rows of 64 x 64 cells, read row by row from the top left.
// Row 0 idle (breathing, a blink), row 1 run, row 2 jump (crouch, take-off, apex, fall).
Canvas PlayerSheet() {
    Canvas c(256, 192);
    // The values are positional: stride, bob, tuck, lean, blink, armsUp. Reordering Pose's fields
    // would change the poses, in part without any compile error.
    const Pose poses[12] = {
        {0, 0, 0, 0, false, false},      {0, 1, 0, 0, false, false},     {0, 2, 0, 0, false, false},
        {0, 1, 0, 0, true, false},       {-1.6f, 1, 0, 3, false, false}, {0, 0, 2, 3, false, false},
        {1.6f, 1, 0, 3, false, false},   {0, 0, 2, 3, false, false},     {0, 5, 0, 0, false, false},
        {0.4f, -1, 8, 1, false, true},   {0.2f, -2, 12, 0, false, true}, {-0.8f, 0, 2, 0, false, true},
    };
    // Frame 9 goes to column 1 and row 2, the cell whose corner is (64, 128).
    for (int frame = 0; frame < 12; ++frame)
        DrawPlayer(c, 64.0f * (frame % 4), 64.0f * (frame / 4), poses[frame]);
    return c;
}

// Only the width follows `squash`; the height stays the same, as for a coin turning about its
// upright axis. The coin is centred in a 32-pixel cell starting at ox.
void DrawCoin(Canvas& c, float ox, float squash) {
    // The lower limit keeps a coin seen edge-on visible: 13 * 0.15 = 1.95 is raised to 2. The
    // inner ellipses have limits of their own for the same reason.
    const float rx = std::max(13.0f * squash, 2.0f);
    c.Ellipse(ox + 16, 16, rx + 1.5f, 14.5f, Rgb(150, 95, 10));
    c.Ellipse(ox + 16, 16, rx, 13, Rgb(245, 195, 40));
    c.Ellipse(ox + 16, 16, std::max(rx * 0.6f, 1.0f), 8.5f, Rgb(255, 225, 110));
    c.Ellipse(ox + 16 - rx * 0.35f, 10, std::max(rx * 0.2f, 0.8f), 3, Rgb(255, 255, 230, 0.9f));
}

// Overwrites every pixel from row `top` down, so anything else on the canvas must be drawn
// afterwards. The same seed and colours give the same pattern again.
void Speckle(Canvas& c, int top, Colour base, Colour dark, Colour light, int seed) {
    for (int y = top; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const float n = Hash(x + seed, y);
            // The shift from the base colour is 0.3 at most: n = 0.1 moves it 0.4 * 0.6 = 0.24 of
            // the way to `dark`.
            Colour p = Mix(base, n < 0.5f ? dark : light, std::fabs(n - 0.5f) * 0.6f);
            // Integer division gives all sixteen pixels of a 4 x 4 block the same hash, so about 7
            // blocks in 100 turn dark as a whole, like small stones.
            if (Hash(x / 4 + seed, y / 4 + 99) > 0.93f) p = dark;
            c.pixels[static_cast<std::size_t>(y * c.width + x)] = p;
        }
}

using Painter = std::function<Canvas()>;

// The table is built on the first call and shared afterwards. It holds functions, not pictures, so
// only the pictures asked for are drawn. A key is both the name given on the command line and the
// name of the file written.
const std::map<std::string, Painter>& Painters() {
    static const std::map<std::string, Painter> painters = {
        {"player.png", [] { Canvas c(64, 64); DrawPlayer(c, 0, 0); return c; }},
        {"player_run.png",
         [] {
             Canvas c(256, 64);
             // Frames 1 and 3 are the same passing pose, so the four frames loop from one stride
             // to the other and back.
             const float strides[4] = {-1.0f, 0.0f, 1.0f, 0.0f};
             for (int f = 0; f < 4; ++f) DrawPlayer(c, 64.0f * f, strides[f]);
             return c;
         }},
        {"player_sheet.png", [] { return PlayerSheet(); }},
        {"ground.png",
         [] {
             Canvas c(64, 64);
             Speckle(c, 0, Rgb(140, 95, 55), Rgb(100, 65, 35), Rgb(175, 125, 80), 7);
             for (int x = 0; x < 64; ++x) {
                 // The sine gives the grass edge a wave and the hash makes it ragged. The sum is
                 // cut towards zero, so the depth stays between 10 and 16 rows and the division by
                 // `grass` below is never by zero.
                 const int grass = 12 + static_cast<int>(3 * std::sin(x * 0.7f) + 2 * Hash(x, 1));
                 for (int y = 0; y < grass; ++y)
                     c.pixels[static_cast<std::size_t>(y * 64 + x)] =
                         Mix(Rgb(110, 200, 70), Rgb(70, 150, 45), y / float(grass));
             }
             return c;
         }},
        {"ground_dirt.png",
         [] {
             Canvas c(64, 64);
             // The same colours as ground.png with another seed: the two match in tone but not in
             // grain.
             Speckle(c, 0, Rgb(140, 95, 55), Rgb(100, 65, 35), Rgb(175, 125, 80), 31);
             return c;
         }},
        {"cave.png",
         [] {
             // The back wall of a pit: dirt in shadow.
             Canvas c(64, 64);
             Speckle(c, 0, Rgb(70, 48, 30), Rgb(45, 30, 18), Rgb(90, 62, 40), 53);
             return c;
         }},
        {"platform.png",
         [] {
             Canvas c(128, 32);
             c.Rect(0, 0, 128, 32, Rgb(70, 40, 20), 6);
             c.Rect(2, 2, 126, 30, Rgb(170, 110, 60), 5);
             // Seams at x = 32, 64 and 96 divide the board into four planks.
             for (int plank = 1; plank < 4; ++plank) c.Rect(plank * 32.0f - 1, 3, plank * 32.0f + 1, 29, Rgb(110, 65, 30));
             c.Rect(4, 4, 124, 9, Rgb(200, 140, 85, 0.8f), 3);
             // A nail near each end of every plank: plank 2 has them at x = 70 and 90.
             for (int plank = 0; plank < 4; ++plank) {
                 c.Circle(plank * 32.0f + 6, 16, 1.8f, Rgb(60, 40, 30));
                 c.Circle(plank * 32.0f + 26, 16, 1.8f, Rgb(60, 40, 30));
             }
             return c;
         }},
        {"background.png",
         [] {
             Canvas c(1024, 512);
             c.VerticalGradient(Rgb(70, 140, 225), Rgb(200, 230, 250));
             c.Circle(820, 110, 60, Rgb(255, 240, 170, 0.35f));
             c.Circle(820, 110, 42, Rgb(255, 235, 140));
             // Whole waves across the width, so copies side by side join without a step.
             constexpr float wave = 6.2831853f / 1024;
             // The value is the hill line's height minus y, so it is negative everywhere below the
             // line and the hill fills down to the bottom edge. The factors of `wave` must stay
             // whole numbers for the sides to join.
             c.Shape([=](float x, float y) { return (330 + 40 * std::sin(x * wave + 1.0f) + 25 * std::sin(x * 3 * wave)) - y; },
                     Rgb(120, 175, 120));
             // The nearer hills are painted second and so cover the foot of the farther ones.
             c.Shape([=](float x, float y) { return (400 + 30 * std::sin(x * 2 * wave + 2.5f) + 12 * std::sin(x * 7 * wave)) - y; },
                     Rgb(80, 145, 85));
             return c;
         }},
        {"cloud.png",
         [] {
             Canvas c(128, 64);
             // Where two of these shapes overlap, the cloud gets denser: 0.95 + 0.95 * 0.05 =
             // 0.9975.
             const Colour white = Rgb(255, 255, 255, 0.95f);
             c.Circle(40, 38, 20, white);
             c.Circle(66, 28, 24, white);
             c.Circle(92, 38, 19, white);
             c.Rect(22, 38, 108, 56, white, 9);
             return c;
         }},
        {"coin.png", [] { Canvas c(32, 32); DrawCoin(c, 0, 1.0f); return c; }},
        {"tiles.png",
         [] {
             // The tile set of the Tiled level: 32-pixel tiles, four a row. Row 0: grass on dirt,
             // dirt, a plank, the pit's back wall; row 1: two frames of a spinning coin, a flower
             // and a stone block.
             Canvas sheet(128, 64);
             // Copies the pixels with their alpha instead of blending. The tile must be 32 x 32,
             // the column 0 ... 3 and the row 0 or 1, because the indices are not checked.
             auto place = [&](int column, int row, const Canvas& tile) {
                 for (int y = 0; y < 32; ++y)
                     for (int x = 0; x < 32; ++x)
                         sheet.pixels[static_cast<std::size_t>((row * 32 + y) * 128 + column * 32 + x)] =
                             tile.pixels[static_cast<std::size_t>(y * 32 + x)];
             };
             // Each tile gets a canvas of its own because Speckle fills a whole canvas, and
             // because the canvas edge cuts off shapes that would otherwise spill into the next
             // tile.
             Canvas grass(32, 32), dirt(32, 32), plank(32, 32), wall(32, 32), coinA(32, 32), coinB(32, 32), flower(32, 32),
                 stone(32, 32);
             Speckle(grass, 0, Rgb(140, 95, 55), Rgb(100, 65, 35), Rgb(175, 125, 80), 7);
             for (int x = 0; x < 32; ++x) {
                 // The same grass edge as in ground.png at a smaller size: 6 to 10 rows deep.
                 const int top = 7 + static_cast<int>(2 * std::sin(x * 0.7f) + 2 * Hash(x, 1));
                 for (int y = 0; y < top; ++y)
                     grass.pixels[static_cast<std::size_t>(y * 32 + x)] = Mix(Rgb(110, 200, 70), Rgb(70, 150, 45), y / float(top));
             }
             Speckle(dirt, 0, Rgb(140, 95, 55), Rgb(100, 65, 35), Rgb(175, 125, 80), 31);
             // Rows 0 ... 3 and 28 ... 31 stay transparent, so this tile is thinner than its cell.
             plank.Rect(0, 4, 32, 28, Rgb(70, 40, 20), 3);
             plank.Rect(1, 6, 31, 26, Rgb(170, 110, 60), 2);
             plank.Rect(2, 7, 30, 11, Rgb(200, 140, 85, 0.8f), 2);
             plank.Circle(6, 16, 1.8f, Rgb(60, 40, 30));
             plank.Circle(26, 16, 1.8f, Rgb(60, 40, 30));
             Speckle(wall, 0, Rgb(70, 48, 30), Rgb(45, 30, 18), Rgb(90, 62, 40), 53);
             DrawCoin(coinA, 0, 1.0f);
             DrawCoin(coinB, 0, 0.35f);
             flower.Rect(15, 14, 17, 32, Rgb(60, 140, 50));
             // Five petals, 72 degrees apart, on a circle of radius 5; the yellow centre is
             // painted after them and covers their inner ends.
             for (int petal = 0; petal < 5; ++petal) {
                 const float angle = petal * 6.2831853f / 5;
                 flower.Circle(16 + 5 * std::cos(angle), 11 + 5 * std::sin(angle), 3.5f, Rgb(240, 120, 170));
             }
             flower.Circle(16, 11, 3, Rgb(250, 220, 90));
             stone.Rect(0, 0, 32, 32, Rgb(95, 95, 105), 3);
             stone.Rect(2, 2, 30, 30, Rgb(140, 140, 150), 3);
             stone.Rect(3, 3, 29, 8, Rgb(170, 170, 180, 0.8f), 2);
             place(0, 0, grass), place(1, 0, dirt), place(2, 0, plank), place(3, 0, wall);
             place(0, 1, coinA), place(1, 1, coinB), place(2, 1, flower), place(3, 1, stone);
             return sheet;
         }},
        {"coin_spin.png",
         [] {
             Canvas c(128, 32);
             // Wide, narrower, edge-on and narrower again, so the last frame leads back to the
             // first.
             const float squash[4] = {1.0f, 0.6f, 0.15f, 0.6f};
             for (int f = 0; f < 4; ++f) DrawCoin(c, 32.0f * f, squash[f]);
             return c;
         }},
        {"spike.png",
         [] {
             Canvas c(64, 32);
             // Each spike is three layers: a dark outline, a light face inside it, and a darker
             // right half that gives it a ridge. The spikes stand 16 pixels apart and fill the
             // width.
             for (int i = 0; i < 4; ++i) {
                 const float x = 16.0f * i;
                 c.Triangle(x, 32, x + 8, 2, x + 16, 32, Rgb(70, 75, 85));
                 c.Triangle(x + 2.5f, 31, x + 8, 7, x + 13.5f, 31, Rgb(170, 175, 190));
                 c.Triangle(x + 8, 7, x + 13.5f, 31, x + 8, 31, Rgb(130, 135, 150));
             }
             return c;
         }},
        {"flag.png",
         [] {
             Canvas c(64, 128);
             c.Rect(8, 4, 14, 128, Rgb(90, 90, 100), 2);
             c.Circle(11, 6, 5, Rgb(240, 200, 60));
             c.Triangle(14, 12, 62, 32, 14, 52, Rgb(150, 20, 30));
             c.Triangle(14, 15, 56, 32, 14, 49, Rgb(225, 50, 55));
             // Painted last so that the base covers the foot of the pole.
             c.Rect(0, 118, 24, 128, Rgb(60, 60, 70), 3);
             return c;
         }},
        {"panel.png",
         [] {
             Canvas c(256, 64);
             c.Rect(0, 0, 256, 64, Rgb(240, 240, 255, 0.85f), 14);
             // The dark inside is blended over the light plate, leaving a 3-pixel rim. Its alpha
             // becomes 0.8 + 0.85 * 0.2 = 0.97, so the middle is less see-through than the rim at
             // 0.85.
             c.Rect(3, 3, 253, 61, Rgb(25, 30, 55, 0.8f), 12);
             return c;
         }},
        {"button.png",
         [] {
             Canvas c(192, 64);
             // The darker shape reaches 6 pixels below the face, which ends at 58, and shows there
             // as the button's thickness.
             c.Rect(0, 4, 192, 64, Rgb(150, 70, 10), 16);
             c.Rect(0, 0, 192, 58, Rgb(250, 150, 40), 16);
             c.Rect(8, 4, 184, 24, Rgb(255, 200, 120, 0.6f), 10);
             return c;
         }},
        {"button_hover.png",
         [] {
             Canvas c(192, 64);
             // The outlines match button.png exactly, so exchanging the two pictures changes the
             // colours and not the shape.
             c.Rect(0, 4, 192, 64, Rgb(160, 90, 20), 16);
             c.Rect(0, 0, 192, 58, Rgb(255, 200, 90), 16);
             c.Rect(8, 4, 184, 24, Rgb(255, 240, 190, 0.7f), 10);
             c.Rect(3, 3, 189, 55, Rgb(255, 255, 255, 0.25f), 14);
             return c;
         }},
        {"loading_bar.png",
         [] {
             Canvas c(512, 32);
             // A radius of half the height turns the ends into half circles; the inner bar does
             // the same with 26 and 13.
             c.Rect(0, 0, 512, 32, Rgb(40, 120, 50), 16);
             c.Rect(3, 3, 509, 29, Rgb(90, 210, 100), 13);
             c.Rect(10, 5, 502, 13, Rgb(200, 255, 200, 0.5f), 4);
             return c;
         }},
        {"crate.png",
         [] {
             Canvas c(64, 64);
             const Colour dark = Rgb(90, 55, 25), wood = Rgb(185, 125, 65), light = Rgb(215, 160, 95);
             c.Rect(0, 0, 64, 64, dark, 4);
             c.Rect(4, 4, 60, 60, wood, 2);
             // The gaps between the boards start at y = 17, 31 and 45.
             for (int plank = 1; plank < 4; ++plank) c.Rect(4, plank * 14.0f + 3, 60, plank * 14.0f + 4.5f, dark);
             // The two diagonal braces, and a lighter top edge on each.
             c.Triangle(6, 10, 10, 6, 58, 54, dark);
             c.Triangle(6, 10, 58, 54, 54, 58, dark);
             c.Triangle(54, 6, 58, 10, 10, 58, dark);
             c.Triangle(54, 6, 10, 58, 6, 54, dark);
             // One light strip along the crate's top, painted over the upper ends of the braces.
             c.Rect(4, 4, 60, 8, light, 2);
             for (float x : {9.0f, 55.0f})
                 for (float y : {9.0f, 55.0f}) c.Circle(x, y, 2.2f, Rgb(60, 60, 70));
             return c;
         }},
        {"saw.png",
         [] {
             // A round blade with twelve teeth; it spins in the game.
             Canvas c(64, 64);
             const int teeth = 12;
             for (int i = 0; i < teeth; ++i) {
                 // Each tooth spans 30 degrees and has its tip straight out from its starting
                 // angle, so the teeth lean one way. Tooth 0 has its corners at (56, 32), (63, 32)
                 // and about (52.8, 44).
                 const float a0 = 6.2831853f * i / teeth, a1 = a0 + 6.2831853f / teeth;
                 c.Triangle(32 + 24 * std::cos(a0), 32 + 24 * std::sin(a0), 32 + 31 * std::cos(a0),
                            32 + 31 * std::sin(a0), 32 + 24 * std::cos(a1), 32 + 24 * std::sin(a1), Rgb(90, 95, 110));
             }
             // The disc's radius of 25 is larger than the 24 at which the teeth begin, so it
             // covers their inner corners and leaves no gaps.
             c.Circle(32, 32, 25, Rgb(90, 95, 110));
             c.Circle(32, 32, 23, Rgb(190, 195, 210));
             c.Circle(32, 32, 15, Rgb(150, 155, 170));
             c.Circle(32, 32, 6, Rgb(200, 60, 50));
             c.Circle(32, 32, 3, Rgb(60, 20, 20));
             c.Rect(30, 11, 34, 18, Rgb(235, 240, 250, 0.8f), 1);
             return c;
         }},
        {"menu_panel.png",
         [] {
             Canvas c(256, 384);
             c.Rect(0, 0, 256, 384, Rgb(240, 240, 255, 0.85f), 20);
             c.Rect(4, 4, 252, 380, Rgb(25, 30, 55, 0.82f), 17);
             return c;
         }},
        {"black.png", [] { Canvas c(8, 8); c.Fill(Rgb(0, 0, 0)); return c; }},
        {"white.png", [] { Canvas c(8, 8); c.Fill(Rgb(255, 255, 255)); return c; }},
    };
    return painters;
}

} // namespace

// A name that fails does not stop the rest: each is reported and counted, and the exit code is 1
// if there was any. A wrong command line gives 2.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR NAME.png...\n", argv[0]);
        return 2;
    }
    const std::string outputDir = argv[1];
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        const auto found = Painters().find(name);
        if (found == Painters().end()) {
            std::fprintf(stderr, "[imagegen] No picture is drawn for %s\n", name.c_str());
            ++failures;
            continue;
        }
        // Only names found in the table get this far. The output directory must already exist, as
        // writing the PNG does not create it.
        const std::string path = outputDir + "/" + name;
        // The picture is drawn here, by the call to the painter, and released once it is saved.
        if (!found->second().Save(path)) {
            std::fprintf(stderr, "[imagegen] Could not write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
