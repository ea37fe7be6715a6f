// The tile-map calls from a script in the real runtime, on a map read from a Tiled file.
#include "tests/scripting_api/ScriptApiFixture.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "assets/AssetManager.h"
#include "render/GraphicsManager.h"
#include "scene/EngineSystems.h"
#include "scene/SceneManager.h"
#include "tilemap/TiledMap.h"
#include "tilemap/TilemapRecord.h"
#include "tilemap/TilemapSystem.h"

using namespace vesk;

namespace {

// Builds a 4 by 2 tile map on disk, gives it to a scripted entity and checks what the script's
// calls returned and changed. The map and its image are written first, then scanned as assets, and
// the map's UUID ties the file to the entity's Tilemap. The script leaves its results in fields,
// which the test compares with the file's contents and with the tilemap system's own state.
void WriteCaveMap() {
    const std::filesystem::path maps = ScriptApiEnvironment::GameDir() / "Assets" / "Maps";
    std::filesystem::create_directories(maps);
    ASSERT_EQ(
        std::system(
            ("/usr/bin/convert -size 16x16 xc:orange PNG32:'" + (maps / "cave.png").string() + "'").c_str()),
        0);
    // The stream is a temporary, so the file is flushed and closed before the scan below. In the
    // layer data, 2147483650 is 0x80000002: tile 2 with the top bit set, Tiled's horizontal flip.
    // With firstgid 1, tile id 1 becomes 2, the solid "gold" one.
    std::ofstream(maps / "cave.tmx") << R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" width="4" height="2" tilewidth="8" tileheight="8" infinite="0">
 <properties><property name="title" value="Cave"/></properties>
 <tileset firstgid="1" name="cave" tilewidth="8" tileheight="8" tilecount="4" columns="2">
  <image source="cave.png" width="16" height="16"/>
  <tile id="1"><properties><property name="kind" value="gold"/><property name="collides" type="bool" value="true"/></properties></tile>
 </tileset>
 <layer id="1" name="ground" width="4" height="2"><data encoding="csv">1,2147483650,0,0,1,1,1,1</data></layer>
</map>
)";
    AssetManager::ScanAssets(RunningGame().assets, "../Assets");
}

TEST_F(ScriptApiTest, ScriptsReadAndChangeTheirMap) {
    WriteCaveMap();
    const std::string uuid = AssetManager::ReadUUIDFromMeta("../Assets/Maps/cave.tmx");
    ASSERT_FALSE(uuid.empty());
    GraphicsManager& graphics = StartedGraphics();
    if (graphics.batches.empty()) graphics.Init();
    const Entity map = MakeScripted("Probes.TilemapProbe");
    World().GetComponent<Transform>(map).position = {0, 0, 0};
    World().AddComponent(map, Tilemap{uuid, 1, 16});
    TilemapSystem& maps = *RunningGame().systems.tilemapSystem;
    maps.Init();
    ASSERT_NE(maps.MapOf(map), nullptr);
    // Counted before the scripts start, so this collider comes from the file alone.
    ASSERT_EQ(maps.EntitiesOf(map)->colliders.size(), 1u) << "the solid cell (1, 0)";
    StartScripts();
    Init(map);

    EXPECT_EQ(Field<std::uint32_t>(map, "tile"), 2u | TileFlipHorizontal);
    EXPECT_TRUE(Field<bool>(map, "set"));
    EXPECT_FALSE(Field<bool>(map, "setOnUnknownLayer"));
    EXPECT_EQ(Field<std::uint32_t>(map, "after"), 2u);
    // The file has 0 in this cell, so a 2 here shows the script's change reached the system.
    EXPECT_EQ(maps.GetTile(map, "ground", 2, 0), 2u);
    EXPECT_EQ(maps.EntitiesOf(map)->colliders.size(), 1u)
        << "cells (1, 0) and (2, 0) merge into one collider";
    EXPECT_EQ(Field<int>(map, "cellX"), 2);
    EXPECT_EQ(Field<int>(map, "cellY"), 1);
    // With 8-unit tiles and the map at the origin, 12 is 1.5 * 8, the middle of column 1; y is
    // negative because rows run downwards.
    EXPECT_EQ(Field<float>(map, "worldX"), 12.0f);
    EXPECT_EQ(Field<float>(map, "worldY"), -12.0f);
    EXPECT_TRUE(Field<bool>(map, "titleRead"));
    EXPECT_TRUE(Field<bool>(map, "tileKindRead"));
    EXPECT_TRUE(Field<bool>(map, "missingIsNull"));
    maps.Exit();
}

} // namespace
