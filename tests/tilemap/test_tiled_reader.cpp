// Maps written as .tmx, converted by Tiled's command line, read back: every encoding and
// compression, external and embedded tilesets in both formats, infinite maps, layer and object
// attributes, refused kinds of map and damaged files.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include "tests/tilemap/TiledFiles.h"
#include "tilemap/TiledMap.h"

namespace vesk {
namespace {

using test::TempFolder;
using test::TiledExport;
using test::WriteText;

// Two rows of three cells: plain tiles, every flip bit, an empty cell.
const std::vector<std::uint32_t> Gids = {
    1, 2 | TileFlipHorizontal, 0, 3, 4 | TileFlipVertical, 1 | TileFlipDiagonal | TileFlipHorizontal};

// Packs three bytes at a time into a 24-bit number and writes it as four digits of six bits each.
// A last group of one or two bytes is filled up with "=": the single byte "A" (65) gives 0x410000,
// so digits 16 and 16, and the result "QQ==". Empty input gives an empty string.
std::string Base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes before the shift because char may be signed: byte
        // 0x80 would otherwise turn negative and set the bits above its own in n.
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Picks the bytes by shifting, so the result does not depend on the machine's own byte order. Gid
// 2 with the horizontal flip is 0x80000002 and becomes 02 00 00 80.
std::string LittleEndian(const std::vector<std::uint32_t>& gids) {
    std::string bytes;
    for (std::uint32_t g : gids)
        for (int b = 0; b < 4; ++b)
            bytes += static_cast<char>((g >> (8 * b)) & 0xff);
    return bytes;
}

// Compresses in a single call. `windowBits` picks the wrapper along with the window size: 15 gives
// a zlib stream, 31 (15 + 16) a gzip one around the same kind of deflate data.
std::string Deflate(const std::string& bytes, int windowBits) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound takes the initialised stream because the bound depends on its settings, so this
    // must follow deflateInit2. With at least that much room, the one deflate call with Z_FINISH
    // can write the whole stream.
    std::string out(deflateBound(&s, bytes.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    // avail_out now counts the bytes left unused, so this cuts the string to what was written;
    // otherwise the zero filling would end up in the base64 text.
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

// ZSTD_compressBound gives room for the worst case, so one call is enough. The call returns the
// size written, and the string is cut to it.
std::string Zstd(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

// The <data> element of `gids` in an encoding: "csv", "xml", "base64", "zlib", "gzip" or "zstd".
std::string DataElement(const std::string& encoding, const std::vector<std::uint32_t>& gids) {
    // Flip bits are part of the decimal number: tile 2 flipped horizontally is written as
    // 2147483650, which a reader must take as an unsigned 32-bit value.
    if (encoding == "csv") {
        std::string csv;
        for (std::size_t i = 0; i < gids.size(); ++i) {
            if (i) csv += ',';
            csv += std::to_string(gids[i]);
        }
        return "<data encoding=\"csv\">\n" + csv + "\n</data>";
    }
    if (encoding == "xml") {
        std::string tiles;
        // An empty cell still gets a <tile/> element, just without a gid. Leaving it out would
        // move the cells after it one place forward.
        for (std::uint32_t g : gids)
            tiles += "<tile" + (g ? " gid=\"" + std::to_string(g) + "\"" : std::string()) + "/>";
        return "<data>" + tiles + "</data>";
    }
    const std::string raw = LittleEndian(gids);
    // The line breaks and spaces around the digits are deliberate: they make the reader cope with
    // indented base64, while the compressed forms below have none.
    if (encoding == "base64") return "<data encoding=\"base64\">\n   " + Base64(raw) + "\n  </data>";
    // A name other than "zlib" and "gzip" is packed as Zstandard, and the name goes into the
    // compression attribute unchanged.
    const std::string packed = encoding == "zlib"   ? Deflate(raw, 15)
                               : encoding == "gzip" ? Deflate(raw, 31)
                                                    : Zstd(raw);
    return "<data encoding=\"base64\" compression=\"" + encoding + "\">" + Base64(packed) + "</data>";
}

// Shared by the external and the embedded tileset, so that ExpectTileset can check both with the
// same numbers. The image size fits the grid: margin 1, tile 8, spacing 2, tile 8 and margin 1
// make 20 both ways. The tests do not create art/tiles.png, so the size has to come from the
// attributes here. Tiles 0 and 3 have no <tile> element.
const char* TilesetBody = R"(
 <tileoffset x="3" y="-2"/>
 <image source="art/tiles.png" width="20" height="20"/>
 <tile id="1"><properties><property name="collides" type="bool" value="true"/></properties></tile>
 <tile id="2">
  <objectgroup draworder="index"><object id="1" x="0" y="4" width="8" height="4"/></objectgroup>
  <animation><frame tileid="2" duration="100"/><frame tileid="3" duration="200"/></animation>
 </tile>
)";

// The attributes must agree with the embedded tileset in the encoding test, which writes them
// again with a firstgid; in a file of its own the tileset has none, as the map gives it.
std::string TilesetFile() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="tiles" tilewidth="8" tileheight="8" spacing="2" margin="1" tilecount="4" columns="2">)") +
           TilesetBody + "</tileset>\n";
}

// Tests find and replace parts of this text, such as infinite="0" and orientation="orthogonal", so
// changing how these attributes are spelled breaks those tests. The size of 3 by 2 matches Gids.
std::string MapFile(const std::string& tileset, const std::string& layers) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="3" height="2" tilewidth="8" tileheight="8" infinite="0" nextlayerid="9" nextobjectid="9">
 <properties><property name="gravity" type="float" value="2.5"/><property name="title" value="Cave"/></properties>
 )" + tileset +
           "\n" + layers + "\n</map>\n";
}

// The name "ground" is also what the messages for damaged zlib and zstd data are expected to
// contain.
std::string Layer(const std::string& encoding) {
    return R"(<layer id="1" name="ground" width="3" height="2">)" + DataElement(encoding, Gids) + "</layer>";
}

// Uses EXPECT because a fatal ASSERT is allowed only in functions that return void. After a failed
// read the test goes on with whatever the map holds, which is why callers assert the sizes before
// they index.
TiledMap Read(const std::string& path) {
    TiledMap map;
    std::string error;
    EXPECT_TRUE(ReadTiledMap(path, map, error)) << error;
    return map;
}

// A failing ASSERT here leaves this function but not the test that called it.
void ExpectTileset(const TiledMap& map, const std::string& folder) {
    ASSERT_EQ(map.tilesets.size(), 1u);
    const Tileset& t = map.tilesets[0];
    EXPECT_EQ(t.firstGid, 1u);
    // The image path in the tileset is relative, and the reader is expected to join it to the
    // folder, the same one for the map and its tileset file.
    EXPECT_EQ(t.imagePath, folder + "/art/tiles.png");
    EXPECT_EQ(t.imageWidth, 20);
    EXPECT_EQ(t.tileWidth, 8);
    EXPECT_EQ(t.spacing, 2);
    EXPECT_EQ(t.margin, 1);
    EXPECT_EQ(t.columns, 2);
    EXPECT_EQ(t.offsetX, 3);
    EXPECT_EQ(t.offsetY, -2);
    // Tile 3 (local 3) is at column 1, row 1: margin + one tile and one spacing.
    const PixelRect source = t.SourceRect(3);
    EXPECT_EQ(source.x, 11);
    EXPECT_EQ(source.y, 11);
    ASSERT_NE(t.Find(1), nullptr);
    EXPECT_TRUE(PropertyIsTrue(t.Find(1)->properties, "collides"));
    const TileInfo* animated = t.Find(2);
    ASSERT_NE(animated, nullptr);
    ASSERT_EQ(animated->collision.size(), 1u);
    // The collision box covers the lower half of the 8-pixel tile.
    EXPECT_EQ(animated->collision[0].y, 4);
    EXPECT_EQ(animated->collision[0].height, 4);
    ASSERT_EQ(animated->animation.size(), 2u);
    EXPECT_EQ(animated->animation[1].tileId, 3u);
    EXPECT_EQ(animated->animation[1].durationMs, 200u);
    // A tile without an element of its own is expected to give null, not an empty record.
    EXPECT_EQ(t.Find(0), nullptr);
}

// Each encoding, with the tileset in a .tsx file, embedded, and in a .tsj file: the written map,
// Tiled's JSON of it and Tiled's own TMX of it read to the same tiles and tileset.
TEST(TiledReader, EveryEncodingAndTilesetFormReadsTheSameTiles) {
    const char* encodings[] = {"csv", "xml", "base64", "zlib", "gzip", "zstd"};
    // Three tileset forms times six encodings make 18 combinations, and each is read from three
    // files.
    for (const char* tilesetForm : {"tsx", "embedded", "tsj"}) {
        for (const char* encoding : encodings) {
            SCOPED_TRACE(std::string(encoding) + " with the tileset " + tilesetForm);
            // A fresh folder for each combination, so that a file converted in an earlier round
            // cannot stand in for one that Tiled failed to write.
            TempFolder folder;
            WriteText(folder / "tiles.tsx", TilesetFile());
            std::string tileset = R"(<tileset firstgid="1" source="tiles.tsx"/>)";
            // tiles.tsx is written in this form too, but the map does not refer to it.
            if (std::string(tilesetForm) == "embedded")
                tileset =
                    std::string(
                        R"(<tileset firstgid="1" name="tiles" tilewidth="8" tileheight="8" spacing="2" margin="1" tilecount="4" columns="2">)") +
                    TilesetBody + "</tileset>";
            if (std::string(tilesetForm) == "tsj") {
                // Tiled makes the .tsj from tiles.tsx, so that file must exist first. The last
                // argument selects Tiled's tileset export instead of its map export.
                ASSERT_TRUE(TiledExport(folder / "tiles.tsx", folder / "tiles.tsj", "json", true));
                tileset = R"(<tileset firstgid="1" source="tiles.tsj"/>)";
            }
            WriteText(folder / "map.tmx", MapFile(tileset, Layer(encoding)));
            ASSERT_TRUE(TiledExport(folder / "map.tmx", folder / "map.tmj"));
            ASSERT_TRUE(TiledExport(folder / "map.tmx", folder / "tiled.tmx", "tmx"));
            for (const char* file : {"map.tmx", "map.tmj", "tiled.tmx"}) {
                SCOPED_TRACE(file);
                const TiledMap map = Read(folder / file);
                ASSERT_EQ(map.layers.size(), 1u);
                // A layer of a finite map is expected as one chunk that holds all its cells.
                ASSERT_EQ(map.layers[0].chunks.size(), 1u);
                // The flip bits stay in the gids, so a reader that masked them off or lost the top
                // bit would fail here.
                EXPECT_EQ(map.layers[0].chunks[0].gids, Gids);
                EXPECT_EQ(map.width, 3);
                EXPECT_EQ(map.tileWidth, 8);
                // The fallback of 0 differs from the expected value, so a missing property fails
                // the check.
                EXPECT_EQ(PropertyNumber(map.properties, "gravity", 0), 2.5);
                ASSERT_NE(FindProperty(map.properties, "title"), nullptr);
                EXPECT_EQ(FindProperty(map.properties, "title")->value, "Cave");
                ExpectTileset(map, folder.path);
            }
        }
    }
}

// An infinite map keeps its chunks where Tiled put them, negative coordinates included.
TEST(TiledReader, InfiniteMapsReadAsChunks) {
    // One text encoding and one compressed encoding, as each chunk carries data of its own.
    for (const char* encoding : {"csv", "zstd"}) {
        SCOPED_TRACE(encoding);
        TempFolder folder;
        WriteText(folder / "tiles.tsx", TilesetFile());
        // Each chunk has 256 cells in rows of 16. Index 0 is the top left cell, 255 the bottom
        // right one, and 17 is column 1 of row 1 (1 * 16 + 1), so swapped or shifted rows would
        // show.
        std::vector<std::uint32_t> first(16 * 16, 0), second(16 * 16, 0);
        first[0] = 1;
        first[255] = 2 | TileFlipVertical;
        second[17] = 4;
        auto chunk = [&](int x, int y, const std::vector<std::uint32_t>& gids) {
            std::string data = DataElement(encoding, gids);
            // The chunk carries the data; the <data> element keeps only the encoding.
            const std::size_t open = data.find('>') + 1, close = data.rfind("</data>");
            return "<chunk x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"16\" height=\"16\">" + data.substr(open, close - open) + "</chunk>";
        };
        // An empty gid list is enough here, since just the opening tag with its encoding and
        // compression attributes is kept.
        std::string head = DataElement(encoding, {});
        head = head.substr(0, head.find('>') + 1);
        // The layer's size does not bound its chunks: with a width of 32, one chunk starts at x
        // -16 and the other at x 32, just past the right edge.
        std::string map = MapFile(R"(<tileset firstgid="1" source="tiles.tsx"/>)",
                                  R"(<layer id="1" name="far" width="32" height="16">)" + head +
                                      chunk(-16, 0, first) + chunk(32, -16, second) + "</data></layer>");
        // 12 is the length of infinite="0". The first match is in the <map> element, which comes
        // before the layers.
        map.replace(map.find("infinite=\"0\""), 12, "infinite=\"1\"");
        WriteText(folder / "map.tmx", map);
        ASSERT_TRUE(TiledExport(folder / "map.tmx", folder / "map.tmj"));
        for (const char* file : {"map.tmx", "map.tmj"}) {
            SCOPED_TRACE(file);
            const TiledMap read = Read(folder / file);
            EXPECT_TRUE(read.infinite);
            ASSERT_EQ(read.layers.size(), 1u);
            const auto& chunks = read.layers[0].chunks;
            ASSERT_EQ(chunks.size(), 2u);
            // Looks a chunk up by its position, so the test does not depend on the order in which
            // chunks are stored. The pointer stays valid because `read` outlives it and is not
            // changed.
            auto at = [&](int x, int y) -> const TileChunk* {
                for (const TileChunk& c : chunks)
                    if (c.x == x && c.y == y) return &c;
                return nullptr;
            };
            ASSERT_NE(at(-16, 0), nullptr);
            ASSERT_NE(at(32, -16), nullptr);
            // Compares all 256 cells, so tiles that turn up in cells meant to be empty are noticed
            // as well.
            EXPECT_EQ(at(-16, 0)->gids, first);
            EXPECT_EQ(at(32, -16)->gids, second);
        }
    }
}

// Layer visibility, opacity, offset, tint, parallax and custom properties; groups; object layers
// with a point, a rectangle, an ellipse and a tile object.
TEST(TiledReader, LayerAndObjectAttributesSurviveTiledsConversion) {
    TempFolder folder;
    WriteText(folder / "tiles.tsx", TilesetFile());
    const std::string layers = R"(
 <layer id="1" name="ground" width="3" height="2" opacity="0.5" visible="0" offsetx="4" offsety="6" parallaxx="0.5" parallaxy="0.25" tintcolor="#80ff0000">
  <properties><property name="z" type="int" value="7"/><property name="sortingLayer" type="int" value="2"/></properties>
  )" + DataElement("csv", Gids) +
                               R"(
 </layer>
 <group id="2" name="things group" offsetx="1">
  <objectgroup id="3" name="things" tintcolor="#00ff00">
   <object id="1" name="PlayerStart" type="Spawn" x="10" y="12"><point/></object>
   <object id="2" x="0" y="0" width="16" height="8"><properties><property name="trigger" type="bool" value="true"/></properties></object>
   <object id="3" name="round" x="1" y="2" width="3" height="4"><ellipse/></object>
   <object id="4" gid="2147483650" x="8" y="16" width="8" height="8"/>
  </objectgroup>
 </group>)";
    // The object layer sits inside a group, so the map has two layers at the top level and
    // "things" is found one level down.
    WriteText(folder / "map.tmx", MapFile(R"(<tileset firstgid="1" source="tiles.tsx"/>)", layers));
    ASSERT_TRUE(TiledExport(folder / "map.tmx", folder / "map.tmj"));
    for (const char* file : {"map.tmx", "map.tmj"}) {
        SCOPED_TRACE(file);
        const TiledMap map = Read(folder / file);
        ASSERT_EQ(map.layers.size(), 2u);
        const MapLayer& ground = map.layers[0];
        EXPECT_EQ(ground.kind, MapLayerKind::Tiles);
        EXPECT_FALSE(ground.visible);
        EXPECT_FLOAT_EQ(ground.opacity, 0.5f);
        EXPECT_EQ(ground.offsetX, 4);
        EXPECT_EQ(ground.offsetY, 6);
        EXPECT_FLOAT_EQ(ground.parallaxX, 0.5f);
        EXPECT_FLOAT_EQ(ground.parallaxY, 0.25f);
        // Eight digits in the file put alpha first, so "#80ff0000" is half-transparent red and
        // reads as the same number.
        EXPECT_EQ(ground.tint, 0x80ff0000u);
        EXPECT_EQ(PropertyNumber(ground.properties, "z", 0), 7);
        EXPECT_EQ(PropertyNumber(ground.properties, "sortingLayer", 0), 2);
        const MapLayer& group = map.layers[1];
        EXPECT_EQ(group.kind, MapLayerKind::Group);
        EXPECT_EQ(group.offsetX, 1);
        ASSERT_EQ(group.layers.size(), 1u);
        const MapLayer& things = group.layers[0];
        EXPECT_EQ(things.kind, MapLayerKind::Objects);
        // Six digits carry no alpha and are expected to become opaque: "#00ff00" gives 0xff00ff00.
        EXPECT_EQ(things.tint, 0xff00ff00u);
        ASSERT_EQ(things.objects.size(), 4u);
        EXPECT_TRUE(things.objects[0].point);
        EXPECT_EQ(things.objects[0].name, "PlayerStart");
        EXPECT_EQ(things.objects[0].type, "Spawn");
        EXPECT_EQ(things.objects[0].x, 10);
        EXPECT_EQ(things.objects[0].y, 12);
        EXPECT_FALSE(things.objects[1].point);
        EXPECT_EQ(things.objects[1].width, 16);
        EXPECT_TRUE(PropertyIsTrue(things.objects[1].properties, "trigger"));
        EXPECT_TRUE(things.objects[2].ellipse);
        // The file has 2147483650, which is 0x80000000 + 2: tile 2 flipped horizontally. Object
        // gids keep their flip bits as layer cells do.
        EXPECT_EQ(things.objects[3].gid, 2u | TileFlipHorizontal);
    }
}

// What the reader does not support is refused with one message that names the file and the thing.
TEST(TiledReader, UnsupportedMapsAreRefusedByName) {
    // `from` is the text in a supported map that `to` replaces; `message` is a part of the
    // expected error, not the whole of it.
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"isometric", "orientation=\"orthogonal\"", "orientation=\"isometric\"",
         "the map is isometric, which is not supported"},
        {"staggered", "orientation=\"orthogonal\"",
         "orientation=\"staggered\" staggeraxis=\"y\" staggerindex=\"odd\"",
         "the map is staggered, which is not supported"},
        {"hexagonal", "orientation=\"orthogonal\"",
         "orientation=\"hexagonal\" hexsidelength=\"4\" staggeraxis=\"y\" staggerindex=\"odd\"",
         "the map is hexagonal, which is not supported"},
        {"image collection", "<image source=\"art/tiles.png\" width=\"20\" height=\"20\"/>",
         "<tile id=\"0\"><image source=\"a.png\" width=\"8\" height=\"8\"/></tile>",
         "is a collection of images, which is not supported"},
        {"wang sets", "<tile id=\"1\">",
         "<wangsets><wangset name=\"w\" type=\"corner\" tile=\"-1\"><wangcolor name=\"c\" color=\"#ff0000\" "
         "tile=\"-1\" probability=\"1\"/></wangset></wangsets><tile id=\"1\">",
         "has Wang sets, which are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // The tileset is embedded so that the cases that change the <image> or <tile> element can
        // edit it in the map's own text. It also makes the map file the one that the error has to
        // name.
        std::string map = MapFile(
            std::string(
                R"(<tileset firstgid="1" name="tiles" tilewidth="8" tileheight="8" tilecount="4" columns="2">)") +
                TilesetBody + "</tileset>",
            Layer("csv"));
        // `from` must occur in the map: without a match, find gives npos and replace throws
        // std::out_of_range. Only the first occurrence is replaced.
        map.replace(map.find(c.from), std::string(c.from).size(), c.to);
        WriteText(folder / "map.tmx", map);
        // The .tmx is read in every case, but the JSON form joins only when Tiled converts the
        // map, so a kind of map that Tiled will not export does not fail the test.
        std::vector<std::string> files = {"map.tmx"};
        if (TiledExport(folder / "map.tmx", folder / "map.tmj")) files.push_back("map.tmj");
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            TiledMap read;
            std::string error;
            EXPECT_FALSE(ReadTiledMap(folder / file, read, error));
            // rfind with position 0 can match only at the start, so this checks that the error
            // begins with the file's path and a colon.
            EXPECT_EQ(error.rfind(folder / file + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

// A damaged file of each kind is refused with a message, never a crash.
TEST(TiledReader, DamagedFilesAreRefusedWithAMessage) {
    struct Case {
        const char* what;
        std::string file; // "map.tmx" ... its text below, with tiles.tsx beside it
        std::string text;
        const char* message;
    };
    // The text searched for is 19 characters long, so offset 25 is the seventh base64 character,
    // which lies past zstd's four-byte magic number. The changed bit gives another character of
    // the same length, leaving the XML intact.
    std::string zstdLayer = Layer("zstd");
    zstdLayer[zstdLayer.find("compression=\"zstd\">") + 25] ^= 1;
    std::string zlibLayer = Layer("zlib");
    // Offset 26 is the eighth base64 character, which belongs to the sixth byte and so lies behind
    // the two-byte zlib header. The expected message names just the layer, whichever check notices
    // the damage.
    zlibLayer[zlibLayer.find("compression=\"zlib\">") + 26] ^= 1;
    const std::string tileset = R"(<tileset firstgid="1" source="tiles.tsx"/>)";
    const std::string good = MapFile(tileset, Layer("csv"));
    // Each entry has one fault and is otherwise consistent, so that the message can come from that
    // fault alone. The bad tint sits on a layer of 0 by 0 with empty data, and the unknown
    // compression has valid base64. The huge layer asks for 10,000,000,000 cells, more than a
    // 32-bit count can hold.
    const Case cases[] = {
        {"cut XML", "map.tmx", good.substr(0, good.size() / 2), "the XML does not parse"},
        {"cut JSON", "map.tmj",
         "{\"orientation\":\"orthogonal\",\"layers\":[{\"type\":", "the JSON does not parse"},
        {"not a map", "map.tmx", "<tileset/>", "no <map> element"},
        {"too few tiles", "map.tmx",
         MapFile(tileset,
                 "<layer name=\"l\" width=\"3\" height=\"2\"><data encoding=\"csv\">1,2</data></layer>"),
         "layer \"l\": the layer data holds fewer tiles than the layer has cells"},
        {"too many tiles", "map.tmx",
         MapFile(tileset,
                 "<layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"csv\">1,2</data></layer>"),
         "more tiles"},
        {"CSV text", "map.tmx",
         MapFile(tileset,
                 "<layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"csv\">x</data></layer>"),
         "not a tile id"},
        {"bad base64", "map.tmx",
         MapFile(tileset,
                 "<layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"base64\">AA*A</data></layer>"),
         "not base64"},
        {"damaged zlib", "map.tmx", MapFile(tileset, zlibLayer), "layer \"ground\""},
        {"damaged zstd", "map.tmx", MapFile(tileset, zstdLayer), "layer \"ground\""},
        {"unknown compression", "map.tmx",
         MapFile(tileset, "<layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"base64\" "
                          "compression=\"lz4\">AAAA</data></layer>"),
         "compression \"lz4\" is not supported"},
        {"huge layer", "map.tmx",
         MapFile(
             tileset,
             "<layer name=\"l\" width=\"100000\" height=\"100000\"><data encoding=\"csv\">1</data></layer>"),
         "out of range"},
        {"missing tileset file", "map.tmx",
         MapFile(R"(<tileset firstgid="1" source="gone.tsx"/>)", Layer("csv")), "gone.tsx cannot be read"},
        {"bad tint", "map.tmx",
         MapFile(tileset, "<layer name=\"l\" width=\"0\" height=\"0\" tintcolor=\"#zz\"><data "
                          "encoding=\"csv\"></data></layer>"),
         "is not #RRGGBB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        WriteText(folder / "tiles.tsx", TilesetFile());
        WriteText(folder / c.file, c.text);
        TiledMap read;
        std::string error;
        EXPECT_FALSE(ReadTiledMap(folder / c.file, read, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The path opens the message even when the fault lies in another file: for the missing
        // tileset the error starts with map.tmx and mentions gone.tsx later.
        EXPECT_EQ(error.rfind(folder / c.file, 0), 0u) << error;
        // A refused file must leave no half-read layers in the map.
        EXPECT_TRUE(read.layers.empty());
    }
}

// Runs of solid cells per row, then runs of the same columns joined down the rows.
TEST(TiledReader, SolidCellsMergeIntoTheExpectedRectangles) {
    // Rows must have equal length. An expected rectangle lists column, row, width and height, in
    // cells.
    struct Case {
        const char* shape;
        std::vector<std::string> rows; // '#' solid
        std::vector<CellRect> expected;
    };
    // Runs join downwards only when both their start and their width match. In the ring, the
    // middle row has two runs of width 1 while the rows above and below have one of width 3, so
    // nothing joins and four rectangles remain. The two pillars match in both rows, which gives
    // two rectangles of height 2.
    const Case cases[] = {
        {"nothing", {"...", "..."}, {}},
        {"one cell", {"...", ".#."}, {{1, 1, 1, 1}}},
        {"full block", {"###", "###"}, {{0, 0, 3, 2}}},
        {"floor with a gap", {"......", "##.###"}, {{0, 1, 2, 1}, {3, 1, 3, 1}}},
        {"L: the foot row is wider, so it stays apart", {"#..", "#..", "###"}, {{0, 0, 1, 2}, {0, 2, 3, 1}}},
        {"T", {"###", ".#.", ".#."}, {{0, 0, 3, 1}, {1, 1, 1, 2}}},
        {"steps", {"..#", ".##", "###"}, {{2, 0, 1, 1}, {1, 1, 2, 1}, {0, 2, 3, 1}}},
        {"two pillars", {"#.#", "#.#"}, {{0, 0, 1, 2}, {2, 0, 1, 2}}},
        {"ring", {"###", "#.#", "###"}, {{0, 0, 3, 1}, {0, 1, 1, 1}, {2, 1, 1, 1}, {0, 2, 3, 1}}},
        {"block that narrows then widens", {"##", "#.", "##"}, {{0, 0, 2, 1}, {0, 1, 1, 1}, {0, 2, 2, 1}}},
        {"same run after a break", {"#", ".", "#"}, {{0, 0, 1, 1}, {0, 2, 1, 1}}},
    };
    // Sorting both sides by row, then column, makes the comparison independent of the order in
    // which the rectangles are produced. An extra, missing or repeated one still fails.
    auto sorted = [](std::vector<CellRect> v) {
        std::sort(v.begin(), v.end(), [](const CellRect& a, const CellRect& b) {
            return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
        });
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // The width is taken from the first row, so a case needs at least one row.
        const int width = static_cast<int>(c.rows[0].size()), height = static_cast<int>(c.rows.size());
        // Cells are stored row after row, so column x of row y is at y * width + x, with 1 for
        // solid and 0 for open.
        std::vector<std::uint8_t> solid;
        for (const std::string& row : c.rows)
            for (char cell : row)
                solid.push_back(cell == '#');
        const std::vector<CellRect> merged = MergeSolidCells(solid, width, height);
        EXPECT_EQ(sorted(merged), sorted(c.expected));
    }
}

} // namespace
} // namespace vesk
