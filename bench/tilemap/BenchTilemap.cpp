// A 1000 x 200 Tiled map with two tile layers (a solid-heavy ground and sparse decoration):
//   frame      the engine's frame (the tile-map update with its chunk culling, the batch merge and
//              DrawFrame) with the camera moving across the map, against the render bench's bare-GL
//              reference (BareFrame) drawing, at each camera position, the tiles in view, prepared
//              beforehand; target at most 1.2.
//   load       ReadTiledMap of the .tmx against a bare parse of the same file with the same library
//              (pugixml, the layers' CSV into ids); target at most 1.5.
//   collision  the ground's solid cells merged into rectangles (their count against the tile count)
//              and a physics step with those colliders and 60 falling boxes against the same world
//              built by hand from the same rectangles; target at most 1.05.
// Each pair of runs alternates its order and the median of the pairs' ratios is the result; the last
// line is the frame's ratio. With --count-instructions the engine's and the reference's frame at one
// camera position, the load and the step are counted under callgrind instead.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <pugixml.hpp>

#include "app/Application.h"
#include "app/engine/GameContext.h"
#include "assets/AssetManager.h"
#include "bench/render_frame/BareFrame.h"
#include "bench/scene/InstructionCount.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "render/CameraSystem.h"
#include "render/GLLimits.h"
#include "render/RenderSystem.h"
#include "tilemap/TiledMap.h"
#include "tilemap/TilemapRecord.h"
#include "tilemap/TilemapSystem.h"
#include "tools/imagegen/StbImageWrite.h"

using namespace vesk;
namespace fs = std::filesystem;

namespace {

// TileSize and the literal 16s have to agree: MakeGame writes tilewidth and tileheight as text and
// paints 16-pixel tiles, and PathPoint moves 16 units a frame. At these sizes the map covers 16000
// x 3200 units.
constexpr int MapWidth = 1000, MapHeight = 200, TileSize = 16;
constexpr int ViewWidth = 640, ViewHeight = 360;
// There are 8 x 25 = 200 camera positions. Sections has to be at least 2 because PathPoint divides
// by Sections - 1, and a section needs at least 5 positions because the counted run uses position
// 4.
constexpr int Sections = 8, SectionPositions = 25;

// Takes its values by copy, so sorting leaves the caller's order alone. The list must not be
// empty. With an even count it returns the upper of the two middle values, e.g. index 2 of 4.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Measures wall time on a clock that can't be set back. GL calls may return before the work is
// done, so a run that draws has to end in glFinish for its time to include the drawing.
template <typename Run> double SecondsFor(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pairs of runs, order alternating; the median of the pairs' ratios, and each side's median.
struct Pairs {
    double ratio = 0, ours = 0, reference = 0;
    struct All {
        std::vector<double> ours, reference, ratios;
    } all;
};
// Both sides get the same index i, so a pair compares the same piece of work. Even pairs run ours
// first and odd pairs the reference first, which keeps a cost or gain of going second from always
// landing on one side.
template <typename Ours, typename Reference> Pairs RunPairs(int count, Ours&& ours, Reference&& reference) {
    std::vector<double> a, b, ratios;
    for (int i = 0; i < count; ++i) {
        double x = 0, y = 0;
        if (i % 2 == 0) {
            x = SecondsFor([&] { ours(i); });
            y = SecondsFor([&] { reference(i); });
        } else {
            y = SecondsFor([&] { reference(i); });
            x = SecondsFor([&] { ours(i); });
        }
        // x is ours whichever side ran first. The ratio is formed within the pair, where slow
        // drift in machine speed affects both halves alike, so Pairs::ratio can differ from ours /
        // reference, the quotient of the two medians.
        a.push_back(x), b.push_back(y), ratios.push_back(x / y);
    }
    return {Median(ratios), Median(a), Median(b), {a, b, ratios}};
}

// The ground's surface: rolling hills in steps of four columns, over 60 rows at most.
int GroundTop(int x) {
    // Integer division rounds down to a multiple of four, so columns 4 to 7 all compute with step
    // 4 and share one height.
    const int step = x / 4 * 4;
    // The sines keep h between 39 and 101, so the returned row lies between 99 and 161. MakeLayers
    // relies on this when it places cells above the surface without checking for negative rows.
    const double h = 70 + 22 * std::sin(step / 37.0) + 9 * std::sin(step / 11.0);
    return MapHeight - static_cast<int>(h);
}

// Both grids are row-major, the cell at column x and row y being y * MapWidth + x, with row 0 at
// the top. A 0 means an empty cell.
struct Layers {
    std::vector<std::uint32_t> ground, decor;
};

Layers MakeLayers() {
    Layers l{std::vector<std::uint32_t>(MapWidth * MapHeight, 0),
             std::vector<std::uint32_t>(MapWidth * MapHeight, 0)};
    // The fixed seed gives the same map on every run, so results from different runs measure the
    // same work. Adding or reordering a draw changes everything placed after it.
    std::mt19937 random(11);
    for (int x = 0; x < MapWidth; ++x) {
        const int top = GroundTop(x);
        for (int y = top; y < MapHeight; ++y)
            l.ground[static_cast<std::size_t>(y * MapWidth + x)] = y == top ? 1 : 2;
        // About one column in three gets a decoration in the cell just above the surface. Its ids
        // 5 to 8 belong to tiles without the collides property, so this layer adds nothing to the
        // solid cells.
        if (random() % 3 == 0 && top > 0)
            l.decor[static_cast<std::size_t>((top - 1) * MapWidth + x)] = 5 + random() % 4;
    }
    // Floating platforms over the hills.
    for (int p = 0; p < 120; ++p) {
        // x is at most 991, so the six cells end at column 996 and never wrap into the next row.
        // The platform's row is 6 to 15 above the surface at x, hence at least 99 - 15 = 84.
        const int x = static_cast<int>(random() % (MapWidth - 8)),
                  y = GroundTop(x) - 6 - static_cast<int>(random() % 10);
        for (int i = 0; i < 6; ++i)
            l.ground[static_cast<std::size_t>(y * MapWidth + x + i)] = 3;
    }
    return l;
}

std::string Csv(const std::vector<std::uint32_t>& gids) {
    std::string text;
    text.reserve(gids.size() * 2);
    for (int y = 0; y < MapHeight; ++y) {
        for (int x = 0; x < MapWidth; ++x) {
            text += std::to_string(gids[static_cast<std::size_t>(y * MapWidth + x)]);
            // A comma follows each cell but the very last, including the last cell of a row, so
            // the line breaks only add whitespace between entries.
            if (x + 1 < MapWidth || y + 1 < MapHeight) text += ',';
        }
        text += '\n';
    }
    return text;
}

// The game folder: shaders, the tileset image (4 x 4 tiles of 16 pixels), the map.
fs::path MakeGame(const Layers& layers) {
    // mkdtemp writes the generated name over the X's, so the pattern has to be a writable array
    // and not a string literal.
    char pattern[] = "/tmp/vesk_bench_tilemap_XXXXXX";
    if (!mkdtemp(pattern)) std::exit(1);
    const fs::path folder = pattern;
    // bin and Assets are siblings because main makes bin the current directory and everything
    // after that reaches the map as ../Assets.
    fs::create_directories(folder / "bin" / "Shaders");
    fs::create_directories(folder / "Assets" / "Maps");
    for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
        fs::copy_file(entry.path(), folder / "bin" / "Shaders" / entry.path().filename());
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Tiles are numbered row by row from 0 to 15. Red identifies the tile (40 to 235),
            // while green and blue rise across and down within it, so a wrong, shifted or flipped
            // tile shows up when main compares the pictures. The largest values, 235, 210 and 195,
            // fit in a byte.
            const int tile = (y / 16) * 4 + x / 16;
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(40 + tile * 13),
                                         static_cast<std::uint8_t>(90 + (x % 16) * 8),
                                         static_cast<std::uint8_t>(60 + (y % 16) * 9), 255});
        }
    stbi_write_png((folder / "Assets" / "Maps" / "tiles.png").c_str(), 64, 64, 4, pixels.data(), 64 * 4);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it. With firstgid 1, cell id 1 means tile 0. The colliding tiles 0 to
    // 2 are therefore ids 1 to 3, exactly the ids the ground layer uses, and main can treat every
    // nonzero ground cell as solid.
    std::ofstream(folder / "Assets" / "Maps" / "world.tmx")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map version=\"1.8\" orientation=\"orthogonal\" "
           "width=\""
        << MapWidth << "\" height=\"" << MapHeight
        << "\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\">\n"
        << " <tileset firstgid=\"1\" name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"16\" "
           "columns=\"4\">\n"
        << "  <image source=\"tiles.png\" width=\"64\" height=\"64\"/>\n"
        << "  <tile id=\"0\"><properties><property name=\"collides\" type=\"bool\" "
           "value=\"true\"/></properties></tile>\n"
        << "  <tile id=\"1\"><properties><property name=\"collides\" type=\"bool\" "
           "value=\"true\"/></properties></tile>\n"
        << "  <tile id=\"2\"><properties><property name=\"collides\" type=\"bool\" "
           "value=\"true\"/></properties></tile>\n"
        << " </tileset>\n"
        << " <layer id=\"1\" name=\"ground\" width=\"" << MapWidth << "\" height=\"" << MapHeight
        << "\"><data encoding=\"csv\">\n"
        << Csv(layers.ground) << "</data></layer>\n"
        << " <layer id=\"2\" name=\"decor\" width=\"" << MapWidth << "\" height=\"" << MapHeight
        << "\"><data encoding=\"csv\">\n"
        << Csv(layers.decor) << "</data></layer>\n</map>\n";
    return folder;
}

// The bare parse: the same file with the same library, the layers' CSV into ids.
std::size_t BareParse(const std::string& path) {
    pugi::xml_document doc;
    // A failed load yields 0 tiles, which main's check against 2 * MapWidth * MapHeight turns into
    // an error.
    if (!doc.load_file(path.c_str())) return 0;
    std::size_t tiles = 0;
    std::vector<std::uint32_t> ids;
    for (const pugi::xml_node& layer : doc.child("map").children("layer")) {
        ids.clear();
        ids.reserve(static_cast<std::size_t>(MapWidth * MapHeight));
        const char* p = layer.child("data").child_value();
        const char* const end = p + std::strlen(p);
        while (p < end) {
            std::uint32_t id = 0;
            // from_chars doesn't skip separators, so a comma or line break gives an error and the
            // loop moves on one character. "3,0" reads 3, steps over the comma, then reads 0.
            const auto [next, ec] = std::from_chars(p, end, id);
            if (ec != std::errc{}) {
                ++p;
                continue;
            }
            ids.push_back(id);
            p = next;
        }
        tiles += ids.size();
    }
    return tiles;
}

// The camera's path: sections spread across the map, 16 units a frame within one, along the hills.
vec2 PathPoint(int section, int i) {
    // Section 0 starts at x = 320, half a view from the left edge, and section 7 at 15280. The
    // last position is 15280 + 24 * 16 = 15664, whose view ends at 15984, so the view stays inside
    // the map's 16000 units and no frame is cheap for showing empty space at the sides.
    const float start = ViewWidth / 2.0f + (MapWidth * TileSize - ViewWidth - 16.0f * SectionPositions) *
                                               static_cast<float>(section) / (Sections - 1);
    const float x = start + 16.0f * static_cast<float>(i);
    const int column = std::clamp(static_cast<int>(x / TileSize), 0, MapWidth - 1);
    // Rows count downwards while world y points up, so row 120 lies at y = -1920. The view is
    // centred on the surface, with ground below it and decoration above.
    return {x, -static_cast<float>(GroundTop(column) * TileSize)};
}

// The engine's world: the map entity (top-left corner at the origin) and a camera.
struct EngineWorld {
    // Construction needs a loaded GL context and bin as the current directory; main arranges both
    // first.
    std::unique_ptr<GameContext> game = std::make_unique<GameContext>();
    Entity camera = NoEntity, map = NoEntity;

    // The asset folder is scanned for this world's game; the map is named by its UUID.
    EngineWorld() {
        // MakeGame writes no meta data for the map, so the scan has to run before the UUID is
        // read.
        AssetManager::ScanAssets(game->assets, "../Assets");
        const std::string uuid = AssetManager::ReadUUIDFromMeta("../Assets/Maps/world.tmx");
        GraphicsManager& graphics = game->graphics;
        graphics.Start();
        graphics.Init();
        Coordinator& c = game->coordinator;
        camera = c.CreateEntity();
        Camera cam;
        cam.width = ViewWidth, cam.height = ViewHeight, cam.zoom = 1;
        cam.projection = CameraProjection(ViewWidth, ViewHeight, 1);
        c.AddComponent(camera, cam);
        graphics.mainCamera = camera;
        map = c.CreateEntity();
        c.GetComponent<Transform>(map).position = {0, 0, 0};
        c.AddComponent(map, Tilemap{uuid, 1, 16});
        // The camera gets its position and view matrix before the tile-map system starts, so Init
        // doesn't meet a camera without a view.
        MoveCamera(PathPoint(0, 0));
        game->systems.tilemapSystem->Init();
    }
    void MoveCamera(vec2 at) {
        // The position is held twice, in the Transform and inside the camera's view matrix. Both
        // have to change together or they would describe different places.
        game->coordinator.GetComponent<Transform>(camera).position = {at.x, at.y, 0};
        game->coordinator.GetComponent<Camera>(camera).view = CameraView(at);
    }
    void Frame(vec2 at) {
        MoveCamera(at);
        // The order matters: the tile-map update reacts to the moved camera, UpdateMeshes then
        // brings the batches up to date, and DrawFrame draws them. The closing glFinish puts the
        // GPU's work inside the measured time, as the reference's runs do.
        game->systems.tilemapSystem->Update(1.0 / 60);
        game->systems.renderSystem->UpdateMeshes();
        game->graphics.DrawFrame();
        glFinish();
    }
};

// The tiles of the merged batch whose quads reach into the view at `at`, as one batch.
Batch VisibleTiles(const Batch& merged, vec2 at) {
    Batch visible;
    // Each tile is four consecutive vertices, with vertex 0 at the top left, 1 on the right edge
    // and 2 on the bottom edge. A change to that order in the engine's batches would break this
    // culling.
    for (std::size_t q = 0; q + 3 < merged.vertices.size(); q += 4) {
        const Vertex* v = &merged.vertices[q];
        const float left = v[0].position.x, right = v[1].position.x, top = v[0].position.y,
                    bottom = v[2].position.y;
        // Only tiles wholly outside are dropped. One that crosses the view's border, or just
        // touches it, is kept whole.
        if (right < at.x - ViewWidth / 2.0f || left > at.x + ViewWidth / 2.0f ||
            top < at.y - ViewHeight / 2.0f || bottom > at.y + ViewHeight / 2.0f)
            continue;
        // Indices are rebuilt because dropped tiles shift the vertices. The first kept quad gets 0
        // 1 2 2 3 0 and the second, with base 4, gets 4 5 6 6 7 4.
        const auto base = static_cast<std::uint32_t>(visible.vertices.size());
        visible.vertices.insert(visible.vertices.end(), v, v + 4);
        for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u})
            visible.indices.push_back(base + i);
    }
    return visible;
}

std::vector<std::uint8_t> ReadImage(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // Reads the window's back buffer, RGBA with the bottom row first. Both pictures are read this
    // way, so the row order doesn't affect their comparison. The read framebuffer, read buffer and
    // pack alignment stay changed afterwards.
    glFinish();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The same rectangles as colliders, made by hand as a scene file's static boxes are.
void AddHandColliders(Coordinator& c, const std::vector<CellRect>& rects) {
    for (const CellRect& r : rects) {
        const Entity e = c.CreateEntity();
        // The y axis flips, so the rectangle's lower edge becomes min.y. A rectangle at row 100
        // with height 2 spans y from -1632 to -1600.
        const vec2 min{static_cast<float>(r.x * TileSize), -static_cast<float>((r.y + r.height) * TileSize)};
        const vec2 max{static_cast<float>((r.x + r.width) * TileSize), -static_cast<float>(r.y * TileSize)};
        Transform& t = c.GetComponent<Transform>(e);
        t.position = {(min.x + max.x) / 2, (min.y + max.y) / 2, 0};
        AABBCollider2D box;
        box.min = min, box.max = max, box.size = {max.x - min.x, max.y - min.y};
        // The measures are derived from the box and its position, so the bounds and size have to
        // be filled in first.
        InitColliderMeasures(box, t.position);
        Rigidbody2D body;
        body.pos = body.prevPos = {t.position.x, t.position.y};
        body.mass = 1, body.gravity = 0, body.isStatic = true;
        AddBaseForces(body);
        c.AddComponent(e, std::move(box));
        c.AddComponent(e, std::move(body));
    }
}

// 60 boxes falling onto the hills around the middle of the map, and the grid centred on them.
void AddFallingBoxes(GameContext& game) {
    Coordinator& c = game.coordinator;
    for (int i = 0; i < 60; ++i) {
        // Twenty columns 40 units apart, from x = 7600 to 8360, in three rows 60 apart (i / 20).
        // The boxes are 20 wide, so they start without touching each other.
        const float x = MapWidth * TileSize / 2.0f + static_cast<float>(i % 20) * 40 - 400;
        const float y = -static_cast<float>(GroundTop(static_cast<int>(x / TileSize)) * TileSize) + 100 +
                        static_cast<float>(i / 20) * 60;
        const Entity e = c.CreateEntity();
        c.GetComponent<Transform>(e).position = {x, y, 0};
        AABBCollider2D box;
        box.min = {x - 10, y - 10}, box.max = {x + 10, y + 10}, box.size = {20, 20};
        InitColliderMeasures(box, {x, y, 0});
        Rigidbody2D body;
        body.pos = body.prevPos = {x, y};
        body.mass = 1;
        AddBaseForces(body);
        c.AddComponent(e, std::move(box));
        c.AddComponent(e, std::move(body));
    }
    const vec2 centre{MapWidth * TileSize / 2.0f, -static_cast<float>(GroundTop(MapWidth / 2) * TileSize)};
    // The lambda captures centre by value because it outlives this function's locals. Both worlds
    // get the same fixed centre, so their steps deal with the same region.
    game.systems.physicsSystem->cameraSource = [centre] { return centre; };
}

} // namespace

int main(int argc, char** argv) {
    const bool counting = argc > 1 && std::string(argv[1]) == "--count-instructions";
    // Started normally with the flag, the program runs itself again in a child process and only
    // reports the child's counts. In the child UnderValgrind holds, so this branch is skipped and
    // the bench below does the counting.
    if (counting && !bench::UnderValgrind()) {
        // Set before the child starts so that it inherits it: Mesa's llvmpipe then rasterises
        // without worker threads, on the calling thread.
        setenv("LP_NUM_THREADS", "0", 1);
        const auto totals = bench::CountInChild("--count-instructions");
        // These names have to match the CountRegion calls below. Checking them all here means the
        // at() lookups that follow can't throw.
        for (const char* region : {"engine frame", "reference frame", "engine load", "bare parse",
                                   "tile-collider step", "hand-built step"})
            if (!totals.contains(region)) {
                std::cerr << "callgrind counted no " << region << " (is valgrind installed?)\n";
                return 1;
            }
        auto ratio = [&](const char* a, const char* b) {
            return double(totals.at(a)) / double(totals.at(b));
        };
        std::printf("one frame: engine %lld instructions, reference %lld (ratio %.3f)\n",
                    totals.at("engine frame"), totals.at("reference frame"),
                    ratio("engine frame", "reference frame"));
        std::printf("load: engine %lld, bare parse %lld (ratio %.3f)\n", totals.at("engine load"),
                    totals.at("bare parse"), ratio("engine load", "bare parse"));
        std::printf("physics step: tile colliders %lld, hand-built %lld (ratio %.3f)\n",
                    totals.at("tile-collider step"), totals.at("hand-built step"),
                    ratio("tile-collider step", "hand-built step"));
        std::printf("ratio: %.3f\n", ratio("engine frame", "reference frame"));
        return 0;
    }

    const Layers layers = MakeLayers();
    const fs::path folder = MakeGame(layers);
    // Has to precede the window and the engine world, since the paths used from here on are
    // relative to bin.
    fs::current_path(folder / "bin");
    GetApplication().window = std::make_unique<AppWindow>("tile map bench", ViewWidth, ViewHeight, false);
    if (!GetApplication().window->handle || !gladLoadGL(glfwGetProcAddress)) {
        std::cerr << "no GL window: " << GetApplication().window->failure << "\n";
        return 1;
    }
    GLFWwindow* window = GetApplication().window->handle;
    glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
    QueryGLLimits();
    glEnable(GL_DEPTH_TEST);
    int failures = 0;
    double frameRatio = 0;
    {
        auto world = std::make_unique<EngineWorld>();
        const std::string mapPath = "../Assets/Maps/world.tmx";

        // Frame. The camera crosses the map in sections, 16 units a frame; at each position the
        // reference draws the tiles in view from buffers made beforehand (outside the timing).
        std::size_t drawnTiles = 0, positions = 0;
        int worstDifference = 0;
        std::vector<double> ours, reference, ratios;
        for (int section = 0; section < Sections; ++section) {
            // The reserve is essential: BareFrame receives the address of an element, and a
            // reallocation while later positions are added would invalidate it.
            std::vector<Batch> visible;
            visible.reserve(SectionPositions);
            std::vector<std::unique_ptr<BareFrame>> bare;
            for (int i = 0; i < SectionPositions; ++i) {
                const vec2 at = PathPoint(section, i);
                // The engine's frame comes first because the reference is cut from the batch that
                // this frame has just merged for the same position.
                world->Frame(at);
                visible.push_back(VisibleTiles(world->game->graphics.batches[0], at));
                drawnTiles += visible.back().vertices.size() / 4, ++positions;
                const Camera& cam = world->game->coordinator.GetComponent<Camera>(world->camera);
                bare.push_back(std::make_unique<BareFrame>(ViewWidth, ViewHeight,
                                                           std::vector<const Batch*>{&visible.back()},
                                                           cam.view, cam.projection));
                // Positions 0, 12 and 24 of each section are compared, 24 pictures in all. The
                // engine's picture has to be read before the reference draws over it.
                if (i % 12 == 0) {
                    const auto picture = ReadImage(ViewWidth, ViewHeight);
                    bare.back()->Draw();
                    const auto theirs = ReadImage(ViewWidth, ViewHeight);
                    for (std::size_t p = 0; p < picture.size(); ++p)
                        worstDifference =
                            std::max(worstDifference, std::abs(int(picture[p]) - int(theirs[p])));
                }
            }
            // One level per channel is allowed for rounding. The test for zero tiles matters
            // because two empty pictures would agree perfectly.
            if (worstDifference > 1 || drawnTiles == 0) {
                std::cerr << "the engine's picture differs from the reference's by up to " << worstDifference
                          << " levels (" << drawnTiles << " tiles in view)\n";
                return 1;
            }
            if (counting) {
                if (section == 0) {
                    // An uncounted frame at position 3 makes the counted one an ordinary 16-unit
                    // step. Without it the camera would jump back from position 24, where the loop
                    // above left it.
                    world->Frame(PathPoint(0, 3));
                    bench::CountRegion("engine frame", [&] { world->Frame(PathPoint(0, 4)); });
                    bench::CountRegion("reference frame", [&] {
                        bare[4]->Draw();
                        glFinish();
                    });
                }
                continue;
            }
            // Four passes over 25 positions in 8 sections give 800 pairs. The raw times are
            // pooled, so the final medians cover the whole crossing and the medians of single
            // passes go unused.
            for (int pass = 0; pass < 4; ++pass) {
                const Pairs frames = RunPairs(
                    SectionPositions, [&](int i) { world->Frame(PathPoint(section, i)); },
                    [&](int i) {
                        bare[static_cast<std::size_t>(i)]->Draw();
                        glFinish();
                    });
                ours.insert(ours.end(), frames.all.ours.begin(), frames.all.ours.end());
                reference.insert(reference.end(), frames.all.reference.begin(), frames.all.reference.end());
                ratios.insert(ratios.end(), frames.all.ratios.begin(), frames.all.ratios.end());
            }
        }
        if (!counting) {
            frameRatio = Median(ratios);
            std::printf(
                "frame: %d x %d view crossing a %d x %d map (%d sections of %d positions, 16 units a frame), "
                "%.0f tiles in view on average: engine %.2f ms, reference %.2f ms, pair ratio %.3f over %zu "
                "pairs "
                "(target 1.2; pictures differ by at most %d per channel)\n",
                ViewWidth, ViewHeight, MapWidth, MapHeight, Sections, SectionPositions,
                double(drawnTiles) / double(positions), Median(ours) * 1e3, Median(reference) * 1e3,
                frameRatio, ratios.size(), worstDifference);
        }

        // Load.
        TiledMap read;
        std::string error;
        const std::size_t bareTiles = BareParse(mapPath);
        // Proves that both sides did the full work before they are timed: the bare parse has to
        // find 400000 ids, and the engine's ground has to equal the one generated. The || order
        // keeps the layers from being indexed after a failed read.
        if (!ReadTiledMap(mapPath, read, error) || bareTiles != std::size_t(2 * MapWidth * MapHeight) ||
            read.layers.size() != 2 || read.layers[0].chunks[0].gids != layers.ground) {
            std::cerr << "the map does not read back: " << error << "\n";
            return 1;
        }
        if (counting) {
            bench::CountRegion("engine load", [&] { ReadTiledMap(mapPath, read, error); });
            bench::CountRegion("bare parse", [&] { BareParse(mapPath); });
        } else {
            const Pairs load = RunPairs(
                15, [&](int) { ReadTiledMap(mapPath, read, error); }, [&](int) { BareParse(mapPath); });
            std::printf("load: %s (%.1f MB): engine %.1f ms, bare pugixml parse %.1f ms, pair ratio %.3f "
                        "(target 1.5)\n",
                        mapPath.c_str(), double(fs::file_size(mapPath)) / 1e6, load.ours * 1e3,
                        load.reference * 1e3, load.ratio);
            // The comparison adds 1 when the target is missed. That only leads to a note at the
            // end and doesn't change the exit code.
            failures += load.ratio > 1.5;
        }

        // Collision.
        std::vector<std::uint8_t> solid(layers.ground.size());
        std::size_t solidTiles = 0;
        // The assignment's own value, 1 or 0, is what gets added, so one pass both fills the mask
        // and counts the solid tiles.
        for (std::size_t i = 0; i < solid.size(); ++i)
            solidTiles += solid[i] = layers.ground[i] != 0;
        const std::vector<CellRect> rects = MergeSolidCells(solid, MapWidth, MapHeight);
        const std::size_t made = world->game->systems.tilemapSystem->EntitiesOf(world->map)->colliders.size();
        // The engine has to have made as many colliders as the merge gives; otherwise the
        // hand-built world would hold a different amount of work and the ratio would mean nothing.
        if (made != rects.size()) {
            std::cerr << "the map made " << made << " colliders, the merge gives " << rects.size() << "\n";
            return 1;
        }
        AddFallingBoxes(*world->game);
        auto hand = std::make_unique<GameContext>();
        AddHandColliders(hand->coordinator, rects);
        AddFallingBoxes(*hand);
        PhysicsSystem& tilePhysics = *world->game->systems.physicsSystem;
        PhysicsSystem& handPhysics = *hand->systems.physicsSystem;
        // Thirty steps, half a second of simulated time, keep first-step costs out of the
        // measurement. Both worlds advance equally, so they enter it at the same point of the
        // fall.
        for (int i = 0; i < 30; ++i)
            tilePhysics.Update(1.0 / 60), handPhysics.Update(1.0 / 60);
        if (counting) {
            bench::CountRegion("tile-collider step", [&] { tilePhysics.Update(1.0 / 60); });
            bench::CountRegion("hand-built step", [&] { handPhysics.Update(1.0 / 60); });
        } else {
            // Each pair moves both worlds on by one step, so a pair always compares the same step
            // number. The odd count gives a true middle value.
            const Pairs step = RunPairs(
                301, [&](int) { tilePhysics.Update(1.0 / 60); }, [&](int) { handPhysics.Update(1.0 / 60); });
            std::printf(
                "collision: %zu solid tiles merged into %zu rectangles; physics step with them and 60 boxes: "
                "%.3f ms, hand-built world %.3f ms, pair ratio %.3f (target 1.05)\n",
                solidTiles, rects.size(), step.ours * 1e3, step.reference * 1e3, step.ratio);
            failures += step.ratio > 1.05;
        }
        hand.reset();
        // Shutdown comes while the GL context still exists and before the world is destroyed at
        // the end of this block.
        world->game->graphics.Shutdown();
    }
    std::error_code ignored;
    // Leaves the folder before deleting it. With the error codes, a failed cleanup doesn't throw
    // and the result is still printed.
    fs::current_path("/tmp", ignored);
    fs::remove_all(folder, ignored);
    // In the child the timed ratio was never computed and is still 0; the parent prints the ratio
    // from the counts.
    if (counting) return 0;
    if (failures) std::printf("(a load or collision ratio is over its target)\n");
    std::printf("ratio: %.3f\n", frameRatio);
    return 0;
}
