#pragma once
// Tile maps as Tiled saves them: orthogonal maps in its XML (.tmx) and JSON (.tmj) forms, with
// tilesets embedded or in files of their own (.tsx, .tsj). Reading knows nothing of the engine:
// the map comes back as plain data in Tiled's own units (pixels, y down, global tile ids).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileText.h"

namespace vesk {

// The top bits of a global tile id in layer data: the tile is mirrored, and for the diagonal bit
// its x and y are swapped first (with the other bits, the quarter turns). The last bit turns
// hexagonal tiles, which this reader refuses; it is cleared like the others.
constexpr std::uint32_t TileFlipHorizontal = 0x80000000u;
constexpr std::uint32_t TileFlipVertical = 0x40000000u;
constexpr std::uint32_t TileFlipDiagonal = 0x20000000u;
constexpr std::uint32_t TileRotateHex = 0x10000000u;
constexpr std::uint32_t TileFlagBits =
    TileFlipHorizontal | TileFlipVertical | TileFlipDiagonal | TileRotateHex;
constexpr std::uint32_t TileIdOf(std::uint32_t gid) {
    return gid & ~TileFlagBits;
}

// A custom property: its name, its type ("string", "int", "float", "bool", "color", "file",
// "object", "class") and its value as text ("true"/"false" for a bool).
struct MapProperty {
    std::string name;
    std::string type = "string";
    std::string value;
};
using MapProperties = std::vector<MapProperty>;

// The property's value, or null.
const MapProperty* FindProperty(const MapProperties& properties, std::string_view name);
bool PropertyIsTrue(const MapProperties& properties, std::string_view name);
// The number a property holds, or `fallback` when it is missing or not a number.
double PropertyNumber(const MapProperties& properties, std::string_view name, double fallback);

struct PixelRect {
    float x = 0, y = 0, width = 0, height = 0;
};

struct TileFrame {
    std::uint32_t tileId = 0; // local id in the same tileset
    std::uint32_t durationMs = 0;
};

// What a tileset says of one of its tiles (only tiles it says something of are listed).
struct TileInfo {
    std::uint32_t id = 0; // local id
    std::string type;     // its class
    MapProperties properties;
    std::vector<PixelRect> collision; // rectangles of its collision shapes, in the tile's pixels
    std::vector<TileFrame> animation;
};

struct Tileset {
    std::uint32_t firstGid = 1;
    std::string name;
    std::string source;    // the tileset file for an external one, as resolved; empty when embedded
    std::string imagePath; // the image, resolved against the file that names it
    int imageWidth = 0, imageHeight = 0;
    int tileWidth = 0, tileHeight = 0;
    int spacing = 0, margin = 0;
    int tileCount = 0, columns = 0;
    int offsetX = 0, offsetY = 0; // drawing offset of every tile, pixels
    MapProperties properties;
    std::vector<TileInfo> tiles; // ascending id

    const TileInfo* Find(std::uint32_t localId) const;
    // Pixel rectangle of a local tile id in the image (left, top).
    PixelRect SourceRect(std::uint32_t localId) const;
};

// A rectangle of cells of a tile layer: the whole layer of a finite map, one chunk of an infinite one.
struct TileChunk {
    int x = 0, y = 0; // in cells
    int width = 0, height = 0;
    std::vector<std::uint32_t> gids; // row by row, flags included; 0 is no tile
};

struct MapObject {
    std::uint32_t id = 0;
    std::string name;
    std::string type; // class
    float x = 0, y = 0, width = 0, height = 0, rotation = 0;
    std::uint32_t gid = 0; // a tile object's tile, flags included
    bool point = false, ellipse = false, polygon = false, visible = true;
    MapProperties properties;
};

enum class MapLayerKind : std::uint8_t { Tiles, Objects, Image, Group };

struct MapLayer {
    MapLayerKind kind = MapLayerKind::Tiles;
    int id = 0;
    std::string name;
    std::string type; // class
    bool visible = true;
    float opacity = 1;
    float offsetX = 0, offsetY = 0;
    float parallaxX = 1, parallaxY = 1;
    std::uint32_t tint = 0xffffffffu; // ARGB
    MapProperties properties;
    std::vector<TileChunk> chunks;  // tile layer
    std::vector<MapObject> objects; // object layer
    std::vector<MapLayer> layers;   // group layer
};

struct TiledMap {
    std::string path;
    int width = 0, height = 0; // cells (for an infinite map: as saved, not the extent)
    int tileWidth = 0, tileHeight = 0;
    bool infinite = false;
    float parallaxOriginX = 0, parallaxOriginY = 0;
    MapProperties properties;
    std::vector<Tileset> tilesets; // ascending firstGid
    std::vector<MapLayer> layers;

    // The tileset a global id (flags cleared) belongs to, or null.
    const Tileset* TilesetOf(std::uint32_t tileId) const;
};

// Reads a file's whole text; false when it cannot (by default ReadWholeFile of platform/FileText.h).
using MapFileSource = std::function<bool(const std::string& path, std::string& text)>;

// Reads the map at `path` (and the tileset files it names, relative to it). On failure `map` is
// unusable and `error` says what, naming the file ("<file>: ...").
bool ReadTiledMap(const std::string& path, TiledMap& map, std::string& error,
                  const MapFileSource& files = ReadWholeFile);
// The same from the map's text; `path` names it in messages and locates its tileset files.
bool ReadTiledMapText(std::string_view text, const std::string& path, TiledMap& map, std::string& error,
                      const MapFileSource& files = ReadWholeFile);

// Layer data as saved: `encoding` "csv" or "base64" (empty: XML <tile> elements are read by the
// caller), `compression` "", "zlib", "gzip" or "zstd". Exactly `count` ids into `out`.
bool DecodeTileData(std::string_view encoding, std::string_view compression, std::string_view text,
                    std::size_t count, std::vector<std::uint32_t>& out, std::string& error);

// Solid cells of a width x height grid (row by row, y down) as rectangles of cells: each row's
// cells joined into runs, then runs with the same first and last column joined down the rows.
struct CellRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CellRect&) const = default;
};
std::vector<CellRect> MergeSolidCells(const std::vector<std::uint8_t>& solid, int width, int height);

} // namespace vesk
