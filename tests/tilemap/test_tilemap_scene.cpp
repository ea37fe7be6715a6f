// A Tiled map in a running scene, under a real window and GL context with the engine's shaders:
// its tiles in pixels (flips, animation, order among sprites, chunks out of view), its colliders and
// objects as entities, and SetTile changing both.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/engine/GameContext.h"
#include "assets/AssetManager.h"
#include "physics/PhysicsRecords.h"
#include "render/GLLimits.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "render/RenderTargets.h"
#include "tests/tilemap/TiledFiles.h"
#include "tilemap/TilemapSystem.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using RGB = std::array<int, 3>;

// The window is as large as the camera's view, so At can turn a world point into a pixel by adding
// half of each size: world (0, 0) is read at pixel (80, 45).
constexpr int Width = 160, Height = 90;

// The path is a local static, so it is constructed at the first call. It stays empty until
// MapEnvironment::SetUp assigns it.
fs::path& GameRoot() {
    static fs::path root;
    return root;
}

// Runs once around all the tests. It builds a directory tree in /tmp with bin/Shaders beside
// Assets, then makes bin the working directory, so that the "../Assets" paths of the tests resolve
// inside that tree.
class MapEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/vesk_tilemap_gl_XXXXXX";
        // mkdtemp writes the generated name into its argument, so the pattern has to be a writable
        // array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        GameRoot() = pattern;
        fs::create_directories(GameRoot() / "bin" / "Shaders");
        fs::create_directories(GameRoot() / "Assets" / "Scenes");
        for (const auto& entry : fs::directory_iterator(VESK_SHADER_SOURCE_DIR))
            fs::copy_file(entry.path(), GameRoot() / "bin" / "Shaders" / entry.path().filename());
        fs::current_path(GameRoot() / "bin");
        GetApplication().window = std::make_unique<AppWindow>("tile maps", Width, Height, false);
        ASSERT_NE(GetApplication().window->handle, nullptr) << GetApplication().window->failure;
        // GL functions can only be loaded while a context exists, so this comes after the window
        // is made and before anything that calls GL.
        ASSERT_TRUE(gladLoadGL(glfwGetProcAddress));
        QueryGLLimits();
    }
    void TearDown() override {
        std::error_code ignored;
        // The process leaves the directory before it is deleted. The error_code overloads keep a
        // failed cleanup from throwing out of the teardown.
        fs::current_path("/tmp", ignored);
        fs::remove_all(GameRoot(), ignored);
    }
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it; the variable exists only to make the
// call happen.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new MapEnvironment);

// The tileset: 16 x 16 pixels, four 8 x 8 tiles. Tile 0 has a colour per quadrant (red, green / blue,
// white) so every flip shows; tile 1 is yellow and solid, tile 2 magenta and animated into tile 3,
// which is cyan.
void WriteTilesetImage(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The command goes through a shell, where an unquoted # would start a comment and cut off the
    // rest, hence the quotes around the colours. The path is quoted so that it stays a single
    // argument.
    const std::string command =
        "/usr/bin/convert -size 16x16 xc:black -fill '#ff0000' -draw 'rectangle 0,0 3,3' "
        "-fill '#00ff00' -draw 'rectangle 4,0 7,3' -fill '#0000ff' -draw 'rectangle 0,4 3,7' "
        "-fill '#ffffff' -draw 'rectangle 4,4 7,7' -fill '#ffff00' -draw 'rectangle 8,0 15,7' "
        "-fill '#ff00ff' -draw 'rectangle 0,8 7,15' -fill '#00ffff' -draw 'rectangle 8,8 15,15' "
        "PNG32:'" +
        path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

const RGB Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, White{255, 255, 255}, Yellow{255, 255, 0},
    Magenta{255, 0, 255}, Cyan{0, 255, 255};

// These bits are ORed onto a tile number in the map data: 1 | H is tile number 1 mirrored left to
// right. Tile numbers in the data are one above the tileset's ids because firstgid is 1, and 0 is
// an empty cell.
constexpr std::uint32_t H = TileFlipHorizontal, V = TileFlipVertical, D = TileFlipDiagonal;

// 48 x 2 cells: the second chunk of 32 columns starts off screen.
std::string LevelMap() {
    // Cells are stored row by row, so cell (x, y) is at index y * 48 + x. Row 1 starts at index
    // 48, and far[48 + 6] is cell (6, 1).
    std::vector<std::uint32_t> ground(48 * 2, 0), front(48 * 2, 0), far(48 * 2, 0);
    const std::uint32_t row0[] = {1, 1 | H, 1 | V, 1 | D, 4};
    const std::uint32_t row1[] = {1 | H | D, 3, 2, 0};
    std::copy(std::begin(row0), std::end(row0), ground.begin());
    std::copy(std::begin(row1), std::end(row1), ground.begin() + 48);
    // Tile number 2 is the solid yellow tile. This one, at (40, 0), lies in the second chunk: the
    // view test needs a tile there, and the collider test expects a box for it.
    ground[40] = 2;
    front[5] = 2;
    far[48 + 6] = 4;
    // Writes a comma before every number but the first, so the list has no trailing comma. Flipped
    // tiles come out as large unsigned decimals, which is how Tiled stores them in CSV.
    auto csv = [](const std::vector<std::uint32_t>& gids) {
        std::string text;
        for (std::size_t i = 0; i < gids.size(); ++i) {
            if (i) text += ',';
            text += std::to_string(gids[i]);
        }
        return text;
    };
    // Offsets, object positions and sizes are in map pixels, and the scene's scale of 2 doubles
    // them in the world: the group's offset of 4 becomes 8 units. Animation durations are in
    // milliseconds.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="48" height="2" tilewidth="8" tileheight="8" infinite="0" nextlayerid="4" nextobjectid="3">
 <properties><property name="music" value="cave.ogg"/></properties>
 <tileset firstgid="1" name="tiles" tilewidth="8" tileheight="8" tilecount="4" columns="2">
  <image source="tiles.png" width="16" height="16"/>
  <tile id="1"><properties><property name="collides" type="bool" value="true"/><property name="kind" value="gold"/></properties></tile>
  <tile id="2"><animation><frame tileid="2" duration="100"/><frame tileid="3" duration="100"/></animation></tile>
 </tileset>
 <layer id="1" name="ground" width="48" height="2"><data encoding="csv">)" +
           csv(ground) + R"(</data></layer>
 <layer id="2" name="front" width="48" height="2"><properties><property name="z" type="float" value="0.5"/></properties><data encoding="csv">)" +
           csv(front) + R"(</data></layer>
 <group id="5" name="sky" offsetx="4">
  <layer id="4" name="far" width="48" height="2" parallaxx="0.5"><properties><property name="sortingLayer" type="int" value="3"/></properties><data encoding="csv">)" +
           csv(far) + R"(</data></layer>
 </group>
 <objectgroup id="3" name="things">
  <object id="1" name="PlayerStart" x="20" y="4"><point/></object>
  <object id="2" name="Exit" x="0" y="0" width="8" height="16"><properties><property name="trigger" type="bool" value="true"/></properties></object>
 </objectgroup>
</map>
)";
}

// Game world pixels: the camera sits at (0, 0) and shows 160 x 90 units, one unit a pixel. The map's
// top-left corner is at (-64, 32) and a cell is 16 units (scale 2).
constexpr float Left = -64, Top = 32, Cell = 16;

// Each test gets a new GameContext, newly written assets and a loaded scene that has already run
// one frame of 10 ms. Tests that count time have to include that frame.
class TilemapScene : public ::testing::Test {
protected:
    void SetUp() override {
        game = std::make_unique<GameContext>();
        const fs::path assets = GameRoot() / "Assets";
        WriteTilesetImage(assets / "Maps" / "tiles.png");
        test::WriteText((assets / "Maps" / "level.tmx").string(), LevelMap());
        // The tileset and map must be on disk before this scan. The scene refers to the map by
        // uuid, so the uuid is read next and spliced into the scene text before the scene is
        // written and loaded.
        AssetManager::ScanAssets(game->assets, "../Assets");
        const std::string uuid = AssetManager::ReadUUIDFromMeta("../Assets/Maps/level.tmx");
        ASSERT_FALSE(uuid.empty());
        test::WriteText((assets / "Scenes" / "Loading Screen.scene").string(), R"({"Entities":[]})");
        // The Level entity's position must agree with Left and Top, and its scale of 2 times the
        // map's 8 pixel tiles with Cell; otherwise the expected positions in the tests no longer
        // hold. The Level and the Player both have z 0, which the sorting test depends on.
        test::WriteText((assets / "Scenes" / "Level.scene").string(), R"({"Entities":[
 {"Active":true,"Components":{"Name":{"name":"Camera"},"Transform":{"position":{"x":0.0,"y":0.0,"z":0.0}},
  "Camera":{"zoom":1.0,"width":160.0,"height":90.0,"isMainCamera":true,"isActive":true,"bloomIntensity":0.0,"vignetteStrength":0.0}}},
 {"Active":true,"Components":{"Name":{"name":"Level"},"Transform":{"position":{"x":-64.0,"y":32.0,"z":0.0}},
  "Tilemap":{"map":")" + uuid + R"(","scale":2,"collisionLayer":3}}},
 {"Active":true,"Components":{"Name":{"name":"Player"},"Transform":{"position":{"x":16.0,"y":24.0,"z":0.0},"scale":{"x":64.0,"y":32.0,"z":1.0}},
  "Renderer":{"mesh":3}}}
]})");
        ASSERT_TRUE(game->scenes.LoadScene("../Assets/Scenes/Level.scene"));
        game->run.engineMode = 1;
        level = FindByName("Level");
        player = FindByName("Player");
        Frame(0.01);
    }
    void TearDown() override {
        // The scene is left while its context still exists, and only then is the context
        // destroyed. Removing Assets afterwards makes the next SetUp start from an empty tree; the
        // shaders in bin stay for the whole run.
        game->scenes.ExitCurrentScene();
        game.reset();
        std::error_code ignored;
        fs::remove_all(GameRoot() / "Assets", ignored);
    }

    // Over every id: entities made again after others were destroyed take ids past the living count.
    Entity FindByName(const std::string& name) {
        // Find gives null for an id without a Name, so such ids are passed over. If several
        // entities share the name, the lowest id wins.
        for (Entity e = 0; e < MaxEntities; ++e)
            if (const Name* n = game->coordinator.Find<Name>(e); n && n->name == name) return e;
        return NoEntity;
    }
    // Only the first argument varies between tests, and it is what moves the tile animations on;
    // the second stays at 1/60 s however long the frame is.
    void Frame(double seconds) { game->scenes.currentScene->Update(seconds, 1.0 / 60.0, 0); }
    TilemapSystem& Maps() { return *game->systems.tilemapSystem; }

    // The world pass's pixel at a world point.
    RGB At(float x, float y) {
        glFinish();
        std::array<std::uint8_t, 4> pixel{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, game->graphics.renderTargets[SceneTarget].fbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // GL counts pixel rows from the bottom, as world y does, so no flip is needed: world (-60,
        // 28) is pixel (20, 73). The sum takes the camera to be at the origin, so a test that
        // moves the camera has to subtract its position first.
        glReadPixels(static_cast<int>(x + Width / 2.0f), static_cast<int>(y + Height / 2.0f), 1, 1, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixel.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return {pixel[0], pixel[1], pixel[2]};
    }
    // Quadrant q (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of a cell.
    RGB Quadrant(int cx, int cy, int q) {
        // Quadrant centres lie 4 or 12 units into the 16 unit cell. q % 2 picks the column and q /
        // 2 the row, and y is subtracted because rows go down while world y goes up. Cell (1, 0)
        // with q 3 gives (-36, 20).
        const float x = Left + Cell * static_cast<float>(cx) + (q % 2 ? 12.0f : 4.0f);
        const float y = Top - Cell * static_cast<float>(cy) - (q / 2 ? 12.0f : 4.0f);
        return At(x, y);
    }
    // Samples the middle of the cell, where the four quadrants meet, so it suits only tiles of a
    // single colour. Cell (1, 1) is read at (-40, 8).
    RGB CellColour(int cx, int cy) {
        return At(Left + Cell * (static_cast<float>(cx) + 0.5f),
                  Top - Cell * (static_cast<float>(cy) + 0.5f));
    }

    std::unique_ptr<GameContext> game;
    Entity level = NoEntity, player = NoEntity;
};

TEST_F(TilemapScene, FlipBitsMirrorAndTurnTilesInPixels) {
    struct Case {
        const char* flips;
        int cx, cy;
        RGB quadrants[4]; // top-left, top-right, bottom-left, bottom-right
    };
    // The diagonal flip swaps the top-right and bottom-left quadrants. In the last case it is
    // applied before the horizontal one: red, blue, green, white becomes blue, red, white, green.
    // The opposite order would turn the tile the other way.
    const Case cases[] = {
        {"none", 0, 0, {Red, Green, Blue, White}},
        {"horizontal", 1, 0, {Green, Red, White, Blue}},
        {"vertical", 2, 0, {Blue, White, Red, Green}},
        {"diagonal", 3, 0, {Red, Blue, Green, White}},
        {"horizontal and diagonal: a quarter turn clockwise", 0, 1, {Blue, Red, White, Green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flips);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(Quadrant(c.cx, c.cy, q), c.quadrants[q]) << "quadrant " << q;
    }
}

TEST_F(TilemapScene, AnimatedTilesAdvanceWithTheFrames) {
    EXPECT_EQ(CellColour(1, 1), Magenta);
    // SetUp's frame already counted 10 ms, so this makes 70. The next frame reaches 120 ms, inside
    // the second animation frame, and the last reaches 220, which is 20 ms into the second round
    // of 200.
    Frame(0.06);
    EXPECT_EQ(CellColour(1, 1), Magenta) << "70 ms: still the first frame of 100 ms";
    Frame(0.05);
    EXPECT_EQ(CellColour(1, 1), Cyan);
    Frame(0.1);
    EXPECT_EQ(CellColour(1, 1), Magenta) << "the animation loops";
}

// The ground layer lies behind a sprite at z 0; the layer with "z" 0.5 in front of it.
TEST_F(TilemapScene, LayersSortAmongSpritesByTheirZ) {
    // The sprite names no texture, and the test expects it to show the colour EntityIdColour gives
    // for its id. Adding 0.5 rounds each channel to the nearest byte, to match what At reads back.
    const vec4 id = EntityIdColour(player);
    const RGB playerColour{static_cast<int>(id.x * 255 + 0.5f), static_cast<int>(id.y * 255 + 0.5f),
                           static_cast<int>(id.z * 255 + 0.5f)};
    // The two cells' centres are at x 8 and x 24, on either side of the player's x of 16.
    EXPECT_EQ(CellColour(4, 0), playerColour) << "the ground's cyan tile is behind the player";
    EXPECT_EQ(CellColour(5, 0), Yellow) << "the front layer's tile covers the player";
}

// Only chunks the camera sees are in the batch; moving the camera brings the far chunk in.
TEST_F(TilemapScene, ChunksOutOfViewAreLeftOutOfTheBatch) {
    const Batch& batch = game->graphics.batches[0];
    auto tilesInBatch = [&] {
        // A tile has four vertices, hence the division, and vertices with a negative arraySlot are
        // not counted. The ground gives five tiles in row 0 and three in row 1, and the front
        // layer one; the far layer's tile is not among these nine.
        return std::count_if(batch.vertices.begin(), batch.vertices.end(),
                             [](const Vertex& v) { return v.arraySlot >= 0; }) /
               4;
    };
    EXPECT_EQ(tilesInBatch(), 9) << "the nine tiles of the first chunk; the tile of column 40 is out of view";
    Transform& camera = game->coordinator.GetComponent<Transform>(FindByName("Camera"));
    // This is x 584, the middle of column 40. The view then spans 504 to 664, while the first
    // chunk ends at 448. The position is written directly and not through TransformSystem's
    // setter, so viewDirty has to be set by hand.
    camera.position.x = Left + Cell * 40.5f;
    game->coordinator.GetComponent<Camera>(FindByName("Camera")).viewDirty = true;
    Frame(0.01);
    EXPECT_EQ(tilesInBatch(), 1);
    // At takes the camera to be at the origin, so x 0 means the middle of the screen, where column
    // 40 now is.
    EXPECT_EQ(At(0, Top - Cell * 0.5f), Yellow);
}

TEST_F(TilemapScene, SolidTilesAndObjectsBecomeEntities) {
    const TilemapSystem::MadeEntities* made = Maps().EntitiesOf(level);
    ASSERT_NE(made, nullptr);
    // Solid: the yellow tiles of the ground (cells (2, 1) and (40, 0)) and of the front layer (5, 0).
    ASSERT_EQ(made->colliders.size(), 3u);
    std::vector<std::array<float, 4>> boxes;
    for (Entity e : made->colliders) {
        const AABBCollider2D& box = game->coordinator.GetComponent<AABBCollider2D>(e);
        const Rigidbody2D& body = game->coordinator.GetComponent<Rigidbody2D>(e);
        EXPECT_TRUE(body.isStatic);
        EXPECT_FALSE(box.isTrigger);
        // The layer is the collisionLayer given in the scene file.
        EXPECT_EQ(game->coordinator.GetLayer(e), 3);
        boxes.push_back({box.min.x, box.min.y, box.max.x, box.max.y});
    }
    // Sorting by min.x makes the comparison independent of the order in which the colliders were
    // made. Cell (2, 1) becomes the box from (-32, 0) to (-16, 16). These are whole numbers that a
    // float holds exactly, so they can be compared without a tolerance.
    std::sort(boxes.begin(), boxes.end());
    const std::vector<std::array<float, 4>> expected = {
        {Left + 2 * Cell, Top - 2 * Cell, Left + 3 * Cell, Top - Cell},
        {Left + 5 * Cell, Top - Cell, Left + 6 * Cell, Top},
        {Left + 40 * Cell, Top - Cell, Left + 41 * Cell, Top},
    };
    EXPECT_EQ(boxes, expected);

    ASSERT_EQ(made->objects.size(), 2u);
    const Entity start = FindByName("PlayerStart");
    ASSERT_NE(start, NoEntity);
    // The point is at (20, 4) in map pixels, so at scale 2 it lies 40 units right of and 8 units
    // below the map's corner. Exit's 8 x 16 pixels become 16 x 32 units in the same way.
    EXPECT_EQ(game->coordinator.GetComponent<Transform>(start).position.x, Left + 40);
    EXPECT_EQ(game->coordinator.GetComponent<Transform>(start).position.y, Top - 8);
    const Entity exit = FindByName("Exit");
    ASSERT_NE(exit, NoEntity);
    const AABBCollider2D& door = game->coordinator.GetComponent<AABBCollider2D>(exit);
    EXPECT_TRUE(door.isTrigger);
    EXPECT_EQ(door.min.x, Left);
    EXPECT_EQ(door.max.x, Left + 16);
    EXPECT_EQ(door.min.y, Top - 32);
    EXPECT_EQ(door.max.y, Top);
}

TEST_F(TilemapScene, SetTileChangesPixelsAndCollision) {
    EXPECT_EQ(Maps().GetTile(level, "ground", 1, 0), 1u | H);
    // The map's only tileset covers tile numbers 1 to 4, which is why 99 is refused below. The
    // refused calls leave the cell at 2, as the later GetTile confirms.
    ASSERT_TRUE(Maps().SetTile(level, "ground", 3, 1, 2));
    EXPECT_FALSE(Maps().SetTile(level, "ground", 3, 1, 99)) << "no tileset has tile 99";
    EXPECT_FALSE(Maps().SetTile(level, "no such layer", 3, 1, 2));
    Frame(0.01);
    EXPECT_EQ(CellColour(3, 1), Yellow);
    EXPECT_EQ(Maps().GetTile(level, "ground", 3, 1), 2u);
    // (2, 1) and (3, 1) merge into one collider two cells wide.
    const TilemapSystem::MadeEntities* made = Maps().EntitiesOf(level);
    bool merged = false;
    // The merged box may be anywhere in the list, so every collider is tried. It runs from x -32
    // to 0 with its top at 16. The count stays at three because the new cell widened a box instead
    // of adding one.
    for (Entity e : made->colliders) {
        const AABBCollider2D& box = game->coordinator.GetComponent<AABBCollider2D>(e);
        merged |= box.min.x == Left + 2 * Cell && box.max.x == Left + 4 * Cell && box.max.y == Top - Cell;
    }
    EXPECT_TRUE(merged);
    EXPECT_EQ(made->colliders.size(), 3u);

    // Tile number 0 empties a cell.
    ASSERT_TRUE(Maps().SetTile(level, "ground", 0, 0, 0));
    Frame(0.01);
    EXPECT_NE(Quadrant(0, 0, 0), Red) << "the emptied cell shows no tile";
}

// A layer with a parallax factor of 0.5 moves half as far as the camera: its tile of cell (6, 1),
// 4 pixels to the right by its group's offset, lies (camera x + 64) / 2 to the right of that.
TEST_F(TilemapScene, ParallaxLayersMoveWithTheCameraByTheirFactor) {
    const float tileLeft = Left + Cell * 6 + 8, y = Top - Cell * 1.5f;
    const Entity cameraEntity = FindByName("Camera");
    struct Case {
        float cameraX;
    };
    for (const Case c : {Case{0}, Case{16}}) {
        SCOPED_TRACE(c.cameraX);
        game->coordinator.GetComponent<Transform>(cameraEntity).position.x = c.cameraX;
        game->coordinator.GetComponent<Camera>(cameraEntity).viewDirty = true;
        Frame(0.01);
        // With the camera at 0 the shift is 32 and the tile is read at 40 + 32 + 4 = 76. With the
        // camera at 16 the shift is 40 and the reading is at 40 + 40 + 4 - 16 = 68, so the tile
        // moved 8 pixels on screen while the camera moved 16.
        const float shift = (c.cameraX - Left) * 0.5f;
        EXPECT_EQ(At(tileLeft + shift + 4 - c.cameraX, y), Cyan);
        EXPECT_NE(At(tileLeft + 4 - c.cameraX, y), Cyan) << "where the tile would be without parallax";
    }
    EXPECT_EQ(Maps().GetTile(level, "sky/far", 6, 1), 4u) << "a layer in a group, by its path";
    EXPECT_EQ(Maps().GetTile(level, "far", 6, 1), 4u) << "and by its own name";
}

// A saved map read again in the running scene: its tiles, colliders and objects anew.
TEST_F(TilemapScene, AChangedMapFileIsReadAgain) {
    std::string text = LevelMap();
    const std::string solidCell = ",3,2,0,"; // row 1: the animated tile, the yellow one, an empty cell
    ASSERT_NE(text.find(solidCell), std::string::npos);
    // The ground layer is written first, so the first match is in its row 1. The edit puts the
    // solid tile into cell (3, 1), next to the one in (2, 1). The assertion above matters because
    // replace throws when given npos.
    text.replace(text.find(solidCell), solidCell.size(), ",3,2,2,");
    test::WriteText((GameRoot() / "Assets" / "Maps" / "level.tmx").string(), text);
    EXPECT_FALSE(Maps().ReloadFile("../Assets/Maps/other.tmx"));
    ASSERT_TRUE(Maps().ReloadFile("../Assets/Maps/level.tmx"));
    Frame(0.01);
    EXPECT_EQ(CellColour(3, 1), Yellow);
    const TilemapSystem::MadeEntities* made = Maps().EntitiesOf(level);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->colliders.size(), 3u) << "(2, 1) and (3, 1) are one collider";
    // Still two and not four: the objects of the first reading are no longer listed beside the new
    // ones.
    EXPECT_EQ(made->objects.size(), 2u);
    EXPECT_NE(FindByName("PlayerStart"), NoEntity);
}

TEST_F(TilemapScene, CellsAndWorldPointsConvertAndPropertiesRead) {
    CellPosition cell;
    ASSERT_TRUE(Maps().WorldToCell(level, {Left + Cell * 3.2f, Top - Cell * 1.7f}, cell));
    EXPECT_EQ(cell.x, 3);
    EXPECT_EQ(cell.y, 1);
    // A point just outside the corner still converts, and gives -1 because the division rounds
    // down; rounding towards zero would put it in cell (0, 0).
    ASSERT_TRUE(Maps().WorldToCell(level, {Left - 1, Top + 1}, cell));
    EXPECT_EQ(cell.x, -1);
    EXPECT_EQ(cell.y, -1);
    vec2 world;
    // The result is the cell's centre, here (-24, 8), and not its corner.
    ASSERT_TRUE(Maps().CellToWorld(level, {2, 1}, world));
    EXPECT_EQ(world.x, Left + 2.5f * Cell);
    EXPECT_EQ(world.y, Top - 1.5f * Cell);
    std::string value;
    EXPECT_TRUE(Maps().MapProperty(level, "music", value));
    EXPECT_EQ(value, "cave.ogg");
    // The first argument is a tile number from the map data, so 2 stands for tile id 1, which
    // carries "kind". Number 1 is tile id 0, which has no properties.
    EXPECT_TRUE(Maps().TileProperty(level, 2 | H, "kind", value)) << "flip bits do not change the tile";
    EXPECT_EQ(value, "gold");
    EXPECT_FALSE(Maps().TileProperty(level, 1, "kind", value));
    EXPECT_FALSE(Maps().WorldToCell(player, {0, 0}, cell)) << "an entity without a map";
}

} // namespace
} // namespace vesk
