// Tiled's two map formats read into one TiledMap: XML with pugixml, JSON with RapidJSON.
#include "tilemap/TiledMap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <pugixml.hpp>
#include <rapidjson/document.h>

namespace vesk {

namespace {

// Beyond these a file is taken as damaged rather than read: no map needs them and a reader that
// believed them would ask for gigabytes.
constexpr long long MaxCellsPerLayer = 16ll * 1024 * 1024;
// Counted over all layers and chunks together, since many layers that are each within bounds could
// still add up to too much.
constexpr long long MaxCellsPerMap = 64ll * 1024 * 1024;
// About a million cells per side. Two such sides multiply to 2^40, which a long long holds easily.
constexpr int MaxSide = 1 << 20;
// The layer readers call themselves for each group, so this also bounds the depth of the call
// stack.
constexpr int MaxLayerDepth = 64;
// Every read counts, also when several tilesets name the same file.
constexpr int MaxTilesetFiles = 256;

// What the readers throw when a map cannot be used. Callers further out put the layer or the
// tileset file in front of the text, and ReadTiledMapText turns it into the error string, so it
// does not leave this code. It is not a std::exception, which keeps it apart from failures of the
// library.
struct Failure {
    std::string what;
};

// Paths in a map are relative to the file that names them: "../tiles/ground.tsx" in
// "maps/level.tmx" becomes "tiles/ground.tsx". An absolute path replaces the base. The result is
// worked out from the text alone, without looking at the disk.
std::string Resolve(const std::string& base, const std::string& relative) {
    namespace fs = std::filesystem;
    const fs::path parent = fs::path(base).parent_path();
    return (parent / relative).lexically_normal().string();
}

// The first character that is not white space decides, so the file's extension plays no part.
// Empty text counts as not JSON and is then refused by the XML parser.
bool LooksLikeJson(std::string_view text) {
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        return c == '{';
    }
    return false;
}

// Six digits get full opacity, eight bring their own alpha: "#ff8000" becomes 0xffff8000,
// "#80ff8000" becomes 0x80ff8000. The '#' may be missing.
std::uint32_t ParseColour(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Reading must stop exactly at the end of the text, which refuses trailing characters that are
    // not hex digits; the length test then refuses short forms.
    if (ec != std::errc{} || end != text.data() + text.size() || (text.size() != 6 && text.size() != 8))
        throw Failure{"the colour \"" + std::string(text) + "\" is not #RRGGBB or #AARRGGBB"};
    return text.size() == 6 ? (0xff000000u | value) : value;
}

// The sides are tested before the product, so the multiplication cannot overflow. A size of zero
// passes and means no cells.
void CheckSize(long long width, long long height, const char* what) {
    if (width < 0 || height < 0 || width > MaxSide || height > MaxSide || width * height > MaxCellsPerLayer)
        throw Failure{std::string("the ") + what + " size " + std::to_string(width) + " x " +
                      std::to_string(height) + " is out of range"};
}

// What one map has used up so far. A single Budget is handed by reference through all readers of a
// map, so nested groups and external tilesets draw on the same limits.
struct Budget {
    long long cells = 0;
    int tilesetFiles = 0;
    // Called after CheckSize and before the cells are decoded, so a map that is too large is
    // refused before memory is set aside for it.
    void Take(long long count) {
        cells += count;
        if (cells > MaxCellsPerMap) throw Failure{"the map has more than 64 million cells"};
    }
};

// Tileset::Find searches by halves and needs this order. The sort is stable, so of two entries
// with the same id the one first in the file is the one found.
void SortTiles(Tileset& tileset) {
    std::stable_sort(tileset.tiles.begin(), tileset.tiles.end(),
                     [](const TileInfo& a, const TileInfo& b) { return a.id < b.id; });
}

// One frame of a tile's animation, as either format gives it.
void AddAnimationFrame(const Tileset& t, TileInfo& info, int tileId, int duration) {
    // Both readers pass -1 for a missing tile id, which ends up here. A duration of 0 is accepted.
    if (tileId < 0 || duration < 0)
        throw Failure{"an animation frame of the tileset \"" + t.name + "\" is damaged"};
    info.animation.push_back({static_cast<std::uint32_t>(tileId), static_cast<std::uint32_t>(duration)});
}

// The last step of both tileset readers. The image path is empty when no image was named, and also
// when a single tile brought its own image, because the readers clear it then.
void CheckTileset(const Tileset& t) {
    if (t.imagePath.empty())
        throw Failure{"the tileset \"" + t.name +
                      "\" is a collection of images, which is not supported (use one image per tileset)"};
    if (t.tileWidth <= 0 || t.tileHeight <= 0 || t.tileWidth > 65536 || t.tileHeight > 65536)
        throw Failure{"the tileset \"" + t.name + "\" has no tile size"};
    // A tile count or column number of 0 passes: TilesetOf then sets no upper end, and SourceRect
    // works with one column.
    if (t.spacing < 0 || t.margin < 0 || t.tileCount < 0 || t.columns < 0 || t.tileCount > MaxCellsPerLayer)
        throw Failure{"the tileset \"" + t.name + "\" has a negative or oversized spacing, margin or count"};
}

// ---- XML ----

int IntAttr(const pugi::xml_node& node, const char* name, int fallback = 0) {
    // The fallback is for a missing attribute. Text that is no number is read by pugixml as 0, not
    // as the fallback.
    const pugi::xml_attribute a = node.attribute(name);
    return a ? a.as_int(fallback) : fallback;
}
float FloatAttr(const pugi::xml_node& node, const char* name, float fallback = 0) {
    const pugi::xml_attribute a = node.attribute(name);
    return a ? a.as_float(fallback) : fallback;
}
// A missing attribute gives empty text, and so does any attribute of a missing element: pugixml
// answers with empty handles, so lookups can be chained without a test in between.
std::string TextAttr(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string("");
}

// The class of a layer, object or tile: "class" from Tiled 1.9 on, "type" before.
std::string ClassAttr(const pugi::xml_node& node) {
    // The presence of "class" decides, even when it is empty; "type" is then not looked at.
    if (const pugi::xml_attribute a = node.attribute("class")) return a.as_string("");
    return TextAttr(node, "type");
}

// Values stay text whatever their type says; PropertyIsTrue and PropertyNumber interpret them when
// asked. An owner without a properties element gives an empty list.
MapProperties XmlProperties(const pugi::xml_node& owner) {
    MapProperties properties;
    for (const pugi::xml_node& p : owner.child("properties").children("property")) {
        MapProperty property;
        property.name = TextAttr(p, "name");
        // Without a type attribute the default of MapProperty stands.
        if (const pugi::xml_attribute type = p.attribute("type")) property.type = type.as_string("string");
        if (const pugi::xml_attribute value = p.attribute("value"))
            property.value = value.as_string("");
        else
            property.value = p.child_value(); // a multi-line string keeps its text in the element
        properties.push_back(std::move(property));
    }
    return properties;
}

// Reads a tileset element, whether it stands inside the map or in a file of its own. The file
// argument is the one that holds the element, because the image path is relative to it. The first
// tile id and the source are left to the callers.
void XmlTilesetBody(const pugi::xml_node& node, const std::string& file, Tileset& t) {
    if (node.child("wangsets"))
        throw Failure{"the tileset \"" + TextAttr(node, "name") +
                      "\" has Wang sets, which are not supported"};
    if (std::string grid = TextAttr(node.child("grid"), "orientation"); grid == "isometric")
        throw Failure{"the tileset \"" + TextAttr(node, "name") +
                      "\" has an isometric grid, which is not supported"};
    t.name = TextAttr(node, "name");
    t.tileWidth = IntAttr(node, "tilewidth");
    t.tileHeight = IntAttr(node, "tileheight");
    t.spacing = IntAttr(node, "spacing");
    t.margin = IntAttr(node, "margin");
    t.tileCount = IntAttr(node, "tilecount");
    t.columns = IntAttr(node, "columns");
    t.offsetX = IntAttr(node.child("tileoffset"), "x");
    t.offsetY = IntAttr(node.child("tileoffset"), "y");
    t.properties = XmlProperties(node);
    if (const pugi::xml_node image = node.child("image")) {
        const std::string source = TextAttr(image, "source");
        if (!source.empty()) t.imagePath = Resolve(file, source);
        t.imageWidth = IntAttr(image, "width");
        t.imageHeight = IntAttr(image, "height");
    }
    for (const pugi::xml_node& tile : node.children("tile")) {
        if (tile.child("image")) t.imagePath.clear(); // a collection of images: refused below
        TileInfo info;
        // The fallback is -1 because 0 is a proper tile id, and a missing id must not pass for it.
        const int id = IntAttr(tile, "id", -1);
        if (id < 0) throw Failure{"a tile of the tileset \"" + t.name + "\" has no id"};
        info.id = static_cast<std::uint32_t>(id);
        info.type = ClassAttr(tile);
        info.properties = XmlProperties(tile);
        for (const pugi::xml_node& shape : tile.child("objectgroup").children("object")) {
            if (shape.child("ellipse") || shape.child("polygon") || shape.child("polyline") ||
                shape.child("point"))
                continue; // only rectangles make colliders
            PixelRect r{FloatAttr(shape, "x"), FloatAttr(shape, "y"), FloatAttr(shape, "width"),
                        FloatAttr(shape, "height")};
            // A rectangle without area, such as one whose size is not given, makes no collider.
            if (r.width > 0 && r.height > 0) info.collision.push_back(r);
        }
        for (const pugi::xml_node& frame : tile.child("animation").children("frame"))
            AddAnimationFrame(t, info, IntAttr(frame, "tileid", -1), IntAttr(frame, "duration", 0));
        t.tiles.push_back(std::move(info));
    }
    // Sorted once all tiles are in, then checked as a whole, when the image path has its final
    // state.
    SortTiles(t);
    CheckTileset(t);
}

// Declared ahead because the map readers call it, while its own body needs the tileset readers of
// both formats and therefore comes last.
void ReadTilesetFile(const std::string& path, const MapFileSource& files, Budget& budget, Tileset& t);

// Reads one object of an object layer. Missing numbers become 0, and a missing visible attribute
// means shown.
MapObject XmlObject(const pugi::xml_node& node) {
    MapObject o;
    o.id = static_cast<std::uint32_t>(IntAttr(node, "id"));
    o.name = TextAttr(node, "name");
    o.type = ClassAttr(node);
    o.x = FloatAttr(node, "x");
    o.y = FloatAttr(node, "y");
    o.width = FloatAttr(node, "width");
    o.height = FloatAttr(node, "height");
    o.rotation = FloatAttr(node, "rotation");
    // Read as unsigned, since the topmost bits of a tile id are flip flags and such a value does
    // not fit an int. Without a gid the value is 0, the id of no tile.
    o.gid = node.attribute("gid").as_uint(0);
    o.visible = IntAttr(node, "visible", 1) != 0;
    o.point = static_cast<bool>(node.child("point"));
    o.ellipse = static_cast<bool>(node.child("ellipse"));
    // Closed and open outlines share one flag, and their points are not read.
    o.polygon = node.child("polygon") || node.child("polyline");
    o.properties = XmlProperties(node);
    return o;
}

// Turns the content of a data or chunk element into exactly width x height ids. The sizes must
// have passed CheckSize, as the product is taken here without another test. For a chunk, the
// encoding comes from the data element around it.
std::vector<std::uint32_t> XmlData(const pugi::xml_node& data, const std::string& encoding,
                                   const std::string& compression, long long width, long long height) {
    std::vector<std::uint32_t> gids;
    std::string error;
    const std::size_t count = static_cast<std::size_t>(width * height);
    // Without an encoding each cell is a tile element of its own.
    if (encoding.empty()) {
        gids.reserve(count);
        for (const pugi::xml_node& tile : data.children("tile")) {
            if (gids.size() == count)
                throw Failure{"the layer data holds more tiles than the layer has cells"};
            // A tile element without a gid is an empty cell and has to be kept as 0, or all cells
            // after it would shift.
            gids.push_back(tile.attribute("gid").as_uint(0));
        }
        if (gids.size() != count) throw Failure{"the layer data holds fewer tiles than the layer has cells"};
    } else if (!DecodeTileData(encoding, compression, data.child_value(), count, gids, error)) {
        throw Failure{error};
    }
    return gids;
}

// The attributes shared by all four kinds of layer. Opacity and parallax default to 1, since 0
// would hide the layer or pin it in place; the tint keeps the default of MapLayer when none is
// given.
void XmlLayerCommon(const pugi::xml_node& node, MapLayer& layer) {
    layer.id = IntAttr(node, "id");
    layer.name = TextAttr(node, "name");
    layer.type = ClassAttr(node);
    layer.visible = IntAttr(node, "visible", 1) != 0;
    layer.opacity = FloatAttr(node, "opacity", 1);
    layer.offsetX = FloatAttr(node, "offsetx");
    layer.offsetY = FloatAttr(node, "offsety");
    layer.parallaxX = FloatAttr(node, "parallaxx", 1);
    layer.parallaxY = FloatAttr(node, "parallaxy", 1);
    if (const pugi::xml_attribute tint = node.attribute("tintcolor"))
        layer.tint = ParseColour(tint.as_string(""));
    layer.properties = XmlProperties(node);
}

// Walks the children in file order and appends the layers in that order. A group collects its
// children in its own list, through a call to this function one level deeper.
void XmlLayers(const pugi::xml_node& parent, bool infinite, Budget& budget, std::vector<MapLayer>& out,
               int depth) {
    // The map's own layers are at depth 0, so 64 groups inside each other are accepted and the
    // 65th is refused, even when it is empty.
    if (depth > MaxLayerDepth) throw Failure{"the groups of layers nest more than 64 deep"};
    for (const pugi::xml_node& node : parent.children()) {
        const std::string_view kind = node.name();
        MapLayer layer;
        if (kind == "layer") {
            layer.kind = MapLayerKind::Tiles;
            XmlLayerCommon(node, layer);
            // With no data element the lookups below give empty text and no tiles, so a layer that
            // has cells fails for holding too few.
            const pugi::xml_node data = node.child("data");
            const std::string encoding = TextAttr(data, "encoding"),
                              compression = TextAttr(data, "compression");
            try {
                if (infinite) {
                    // An infinite map stores its cells in pieces, each with its own position and
                    // size. The position may be negative, as such a map also grows to the left and
                    // upwards, so CheckSize looks at the sizes alone.
                    for (const pugi::xml_node& chunk : data.children("chunk")) {
                        TileChunk c{IntAttr(chunk, "x"),
                                    IntAttr(chunk, "y"),
                                    IntAttr(chunk, "width"),
                                    IntAttr(chunk, "height"),
                                    {}};
                        CheckSize(c.width, c.height, "chunk");
                        budget.Take(static_cast<long long>(c.width) * c.height);
                        c.gids = XmlData(chunk, encoding, compression, c.width, c.height);
                        layer.chunks.push_back(std::move(c));
                    }
                } else {
                    // A layer of a finite map becomes one chunk at 0, 0, so whoever uses the map
                    // deals with chunks in both cases.
                    TileChunk c{0, 0, IntAttr(node, "width"), IntAttr(node, "height"), {}};
                    CheckSize(c.width, c.height, "layer");
                    budget.Take(static_cast<long long>(c.width) * c.height);
                    c.gids = XmlData(data, encoding, compression, c.width, c.height);
                    layer.chunks.push_back(std::move(c));
                }
            } catch (const Failure& f) {
                // Adds the layer's name, because messages such as too few tiles do not say where.
                throw Failure{"layer \"" + layer.name + "\": " + f.what};
            }
        } else if (kind == "objectgroup") {
            layer.kind = MapLayerKind::Objects;
            XmlLayerCommon(node, layer);
            for (const pugi::xml_node& object : node.children("object"))
                layer.objects.push_back(XmlObject(object));
        } else if (kind == "imagelayer") {
            layer.kind = MapLayerKind::Image;
            XmlLayerCommon(node, layer);
        } else if (kind == "group") {
            layer.kind = MapLayerKind::Group;
            XmlLayerCommon(node, layer);
            XmlLayers(node, infinite, budget, layer.layers, depth + 1);
        } else {
            // The map's other children, such as its tilesets and properties, pass through here too
            // and must not be stored as layers.
            continue;
        }
        out.push_back(std::move(layer));
    }
}

// A missing orientation is taken as orthogonal.
void RefuseOrientation(const std::string& orientation) {
    if (!orientation.empty() && orientation != "orthogonal")
        throw Failure{"the map is " + orientation + ", which is not supported (only orthogonal maps are)"};
}

// Fills the map from XML: the head first, then the tilesets, then the layers. It throws Failure at
// the first thing it cannot use, with the map half filled; ReadTiledMapText clears it.
void ReadXmlMap(std::string_view text, const std::string& path, const MapFileSource& files, Budget& budget,
                TiledMap& map) {
    pugi::xml_document doc;
    // The length is passed along, so the text need not end in a zero. The nodes used below belong
    // to doc and are valid as long as it lives.
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed)
        throw Failure{std::string("not a Tiled map: the XML does not parse (") + parsed.description() +
                      " at byte " + std::to_string(parsed.offset) + ")"};
    const pugi::xml_node root = doc.child("map");
    if (!root) throw Failure{"not a Tiled map: no <map> element"};
    RefuseOrientation(TextAttr(root, "orientation"));
    map.width = IntAttr(root, "width");
    map.height = IntAttr(root, "height");
    map.tileWidth = IntAttr(root, "tilewidth");
    map.tileHeight = IntAttr(root, "tileheight");
    map.infinite = IntAttr(root, "infinite") != 0;
    map.parallaxOriginX = FloatAttr(root, "parallaxoriginx");
    map.parallaxOriginY = FloatAttr(root, "parallaxoriginy");
    map.properties = XmlProperties(root);
    for (const pugi::xml_node& node : root.children("tileset")) {
        Tileset t;
        const int firstGid = IntAttr(node, "firstgid", 1);
        // A missing first id counts as 1, which suits a map with a single tileset. 0 is refused,
        // since that id means an empty cell.
        if (firstGid <= 0) throw Failure{"a tileset has no first tile id"};
        // With a source the element is just a reference, and the tileset's content comes from that
        // file.
        if (const std::string source = TextAttr(node, "source"); !source.empty())
            ReadTilesetFile(Resolve(path, source), files, budget, t);
        else
            XmlTilesetBody(node, path, t);
        // The first id belongs to the map and not to the tileset, as several maps can share one
        // tileset file with different ids.
        t.firstGid = static_cast<std::uint32_t>(firstGid);
        map.tilesets.push_back(std::move(t));
    }
    // Comes after infinite has been read, because that decides whether cells are looked for in
    // chunks.
    XmlLayers(root, map.infinite, budget, map.layers, 0);
}

// ---- JSON ----

using JsonValue = rapidjson::Value;

// Gives null both for a missing member and for a value that is not an object, so the helpers below
// can be called on any value. The pointer leads into the document and is valid while that lives.
const JsonValue* Member(const JsonValue& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}
int JsonInt(const JsonValue& object, const char* name, int fallback = 0) {
    const JsonValue* v = Member(object, name);
    if (!v) return fallback;
    if (v->IsInt()) return v->GetInt();
    if (v->IsNumber()) {
        const double d = v->GetDouble();
        // The range is tested first, because casting a double that an int cannot hold is
        // undefined.
        if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int>(d);
    }
    return fallback;
}
// For ids that use all 32 bits: a flipped tile 1 may be 2147483649, beyond the range of an int. A
// negative number or a fraction gives 0.
std::uint32_t JsonUint(const JsonValue& object, const char* name) {
    const JsonValue* v = Member(object, name);
    return v && v->IsUint() ? v->GetUint() : 0;
}
float JsonFloat(const JsonValue& object, const char* name, float fallback = 0) {
    const JsonValue* v = Member(object, name);
    return v && v->IsNumber() ? static_cast<float>(v->GetDouble()) : fallback;
}
// Accepts true and false alone; a number or a text gives the fallback.
bool JsonBool(const JsonValue& object, const char* name, bool fallback) {
    const JsonValue* v = Member(object, name);
    return v && v->IsBool() ? v->GetBool() : fallback;
}
// Taken with its length, so a zero character inside the text does not cut it short.
std::string JsonText(const JsonValue& object, const char* name) {
    const JsonValue* v = Member(object, name);
    return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}
// The counterpart of ClassAttr: the presence of "class" decides. Layers do not use it, since their
// "type" means something else.
std::string JsonClass(const JsonValue& object) {
    if (Member(object, "class")) return JsonText(object, "class");
    return JsonText(object, "type");
}

// Seventeen digits are enough to get the same double back from the text. 0.5 stays "0.5", while
// 0.1 becomes "0.10000000000000001".
std::string NumberText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Turns JSON values into the text that the XML format would hold, so the property functions below
// work the same for both formats.
MapProperties JsonProperties(const JsonValue& owner) {
    MapProperties properties;
    const JsonValue* list = Member(owner, "properties");
    if (!list || !list->IsArray()) return properties;
    for (const JsonValue& p : list->GetArray()) {
        MapProperty property;
        property.name = JsonText(p, "name");
        if (const std::string type = JsonText(p, "type"); !type.empty()) property.type = type;
        // Whole numbers are tried before other numbers, which keeps every digit of a large one. A
        // bool becomes the word that PropertyIsTrue looks for. A null, list or object leaves the
        // default value.
        if (const JsonValue* value = Member(p, "value")) {
            if (value->IsString())
                property.value.assign(value->GetString(), value->GetStringLength());
            else if (value->IsBool())
                property.value = value->GetBool() ? "true" : "false";
            else if (value->IsInt64())
                property.value = std::to_string(value->GetInt64());
            else if (value->IsNumber())
                property.value = NumberText(value->GetDouble());
        }
        properties.push_back(std::move(property));
    }
    return properties;
}

// The JSON counterpart of XmlTilesetBody, with the same division of work: the first tile id and
// the source are set by the callers. A rule changed in one of the two has to be changed in the
// other.
void JsonTilesetBody(const JsonValue& node, const std::string& file, Tileset& t) {
    t.name = JsonText(node, "name");
    // An empty list is accepted, since it describes no Wang sets.
    if (const JsonValue* wang = Member(node, "wangsets"); wang && wang->IsArray() && !wang->Empty())
        throw Failure{"the tileset \"" + t.name + "\" has Wang sets, which are not supported"};
    if (const JsonValue* grid = Member(node, "grid"); grid && JsonText(*grid, "orientation") == "isometric")
        throw Failure{"the tileset \"" + t.name + "\" has an isometric grid, which is not supported"};
    t.tileWidth = JsonInt(node, "tilewidth");
    t.tileHeight = JsonInt(node, "tileheight");
    t.spacing = JsonInt(node, "spacing");
    t.margin = JsonInt(node, "margin");
    t.tileCount = JsonInt(node, "tilecount");
    t.columns = JsonInt(node, "columns");
    if (const JsonValue* offset = Member(node, "tileoffset")) {
        t.offsetX = JsonInt(*offset, "x");
        t.offsetY = JsonInt(*offset, "y");
    }
    t.properties = JsonProperties(node);
    if (const std::string image = JsonText(node, "image"); !image.empty()) t.imagePath = Resolve(file, image);
    t.imageWidth = JsonInt(node, "imagewidth");
    t.imageHeight = JsonInt(node, "imageheight");
    if (const JsonValue* tiles = Member(node, "tiles"); tiles && tiles->IsArray()) {
        for (const JsonValue& tile : tiles->GetArray()) {
            if (Member(tile, "image")) t.imagePath.clear(); // a collection of images: refused below
            TileInfo info;
            // As in the XML reader, -1 tells a missing id from the valid id 0.
            const int id = JsonInt(tile, "id", -1);
            if (id < 0) throw Failure{"a tile of the tileset \"" + t.name + "\" has no id"};
            info.id = static_cast<std::uint32_t>(id);
            info.type = JsonClass(tile);
            info.properties = JsonProperties(tile);
            // The group and its list of objects are both optional. Shapes other than rectangles
            // are skipped, and so are rectangles without area.
            if (const JsonValue* group = Member(tile, "objectgroup"))
                if (const JsonValue* objects = Member(*group, "objects"); objects && objects->IsArray())
                    for (const JsonValue& shape : objects->GetArray()) {
                        if (JsonBool(shape, "ellipse", false) || JsonBool(shape, "point", false) ||
                            Member(shape, "polygon") || Member(shape, "polyline"))
                            continue;
                        PixelRect r{JsonFloat(shape, "x"), JsonFloat(shape, "y"), JsonFloat(shape, "width"),
                                    JsonFloat(shape, "height")};
                        if (r.width > 0 && r.height > 0) info.collision.push_back(r);
                    }
            if (const JsonValue* frames = Member(tile, "animation"); frames && frames->IsArray())
                for (const JsonValue& frame : frames->GetArray())
                    AddAnimationFrame(t, info, JsonInt(frame, "tileid", -1), JsonInt(frame, "duration", 0));
            t.tiles.push_back(std::move(info));
        }
    }
    // Find depends on the order, and CheckTileset must see the image path after the tiles had a
    // chance to clear it.
    SortTiles(t);
    CheckTileset(t);
}

// Cells come either as a list of numbers or as one encoded string. For a list the encoding is not
// looked at. As in XmlData, the sizes must have passed CheckSize.
std::vector<std::uint32_t> JsonData(const JsonValue& data, const std::string& encoding,
                                    const std::string& compression, long long width, long long height) {
    const std::size_t count = static_cast<std::size_t>(width * height);
    std::vector<std::uint32_t> gids;
    if (data.IsArray()) {
        // Compared before the ids are copied, so a list of the wrong length fails at once.
        if (data.Size() != count)
            throw Failure{std::string("the layer data holds ") + (data.Size() > count ? "more" : "fewer") +
                          " tiles than the layer has cells"};
        gids.reserve(count);
        for (const JsonValue& id : data.GetArray()) {
            // One entry that is not an unsigned 32-bit number refuses the layer; replacing it with
            // 0 would hide the damage as an empty cell.
            if (!id.IsUint()) throw Failure{"the layer data holds something that is not a tile id"};
            gids.push_back(id.GetUint());
        }
        return gids;
    }
    if (!data.IsString()) throw Failure{"the layer has no data"};
    std::string error;
    // A string without a named encoding is read as base64.
    if (!DecodeTileData(encoding.empty() ? "base64" : encoding, compression,
                        std::string_view(data.GetString(), data.GetStringLength()), count, gids, error))
        throw Failure{error};
    return gids;
}

// The same fields and defaults as XmlObject. A polygon or polyline is recognised by the presence
// of its list of points.
MapObject JsonObject(const JsonValue& node) {
    MapObject o;
    o.id = JsonUint(node, "id");
    o.name = JsonText(node, "name");
    o.type = JsonClass(node);
    o.x = JsonFloat(node, "x");
    o.y = JsonFloat(node, "y");
    o.width = JsonFloat(node, "width");
    o.height = JsonFloat(node, "height");
    o.rotation = JsonFloat(node, "rotation");
    o.gid = JsonUint(node, "gid");
    o.visible = JsonBool(node, "visible", true);
    o.point = JsonBool(node, "point", false);
    o.ellipse = JsonBool(node, "ellipse", false);
    o.polygon = Member(node, "polygon") || Member(node, "polyline");
    o.properties = JsonProperties(node);
    return o;
}

// The JSON counterpart of XmlLayers, with the same order, nesting and limits. A value that is not
// a list counts as having no layers.
void JsonLayers(const JsonValue& list, bool infinite, Budget& budget, std::vector<MapLayer>& out, int depth) {
    if (depth > MaxLayerDepth) throw Failure{"the groups of layers nest more than 64 deep"};
    if (!list.IsArray()) return;
    for (const JsonValue& node : list.GetArray()) {
        const std::string kind = JsonText(node, "type");
        MapLayer layer;
        layer.id = JsonInt(node, "id");
        layer.name = JsonText(node, "name");
        // Read directly and not through JsonClass: for a layer "type" holds its kind, such as
        // "tilelayer", and would pass for a class whenever none is set.
        layer.type = JsonText(node, "class");
        layer.visible = JsonBool(node, "visible", true);
        layer.opacity = JsonFloat(node, "opacity", 1);
        layer.offsetX = JsonFloat(node, "offsetx");
        layer.offsetY = JsonFloat(node, "offsety");
        layer.parallaxX = JsonFloat(node, "parallaxx", 1);
        layer.parallaxY = JsonFloat(node, "parallaxy", 1);
        // A tint that is not a string is ignored, but a string that is not a colour refuses the
        // map.
        if (const JsonValue* tint = Member(node, "tintcolor"); tint && tint->IsString())
            layer.tint = ParseColour(tint->GetString());
        layer.properties = JsonProperties(node);
        if (kind == "tilelayer") {
            layer.kind = MapLayerKind::Tiles;
            const std::string encoding = JsonText(node, "encoding"),
                              compression = JsonText(node, "compression");
            try {
                if (infinite) {
                    // A layer of an infinite map without any chunks is valid and stays empty.
                    if (const JsonValue* chunks = Member(node, "chunks"); chunks && chunks->IsArray())
                        for (const JsonValue& chunk : chunks->GetArray()) {
                            TileChunk c{JsonInt(chunk, "x"),
                                        JsonInt(chunk, "y"),
                                        JsonInt(chunk, "width"),
                                        JsonInt(chunk, "height"),
                                        {}};
                            CheckSize(c.width, c.height, "chunk");
                            // Charged before the data is decoded, so the limit for the map takes
                            // effect before the ids need memory.
                            budget.Take(static_cast<long long>(c.width) * c.height);
                            const JsonValue* data = Member(chunk, "data");
                            if (!data) throw Failure{"a chunk has no data"};
                            c.gids = JsonData(*data, encoding, compression, c.width, c.height);
                            layer.chunks.push_back(std::move(c));
                        }
                } else {
                    // One chunk at 0, 0 for the whole layer, as in the XML reader.
                    TileChunk c{0, 0, JsonInt(node, "width"), JsonInt(node, "height"), {}};
                    CheckSize(c.width, c.height, "layer");
                    budget.Take(static_cast<long long>(c.width) * c.height);
                    const JsonValue* data = Member(node, "data");
                    if (!data) throw Failure{"the layer has no data"};
                    c.gids = JsonData(*data, encoding, compression, c.width, c.height);
                    layer.chunks.push_back(std::move(c));
                }
            } catch (const Failure& f) {
                // The layer's name is added here, as the functions that throw do not know it.
                throw Failure{"layer \"" + layer.name + "\": " + f.what};
            }
        } else if (kind == "objectgroup") {
            layer.kind = MapLayerKind::Objects;
            if (const JsonValue* objects = Member(node, "objects"); objects && objects->IsArray())
                for (const JsonValue& object : objects->GetArray())
                    layer.objects.push_back(JsonObject(object));
        } else if (kind == "imagelayer") {
            layer.kind = MapLayerKind::Image;
        } else if (kind == "group") {
            layer.kind = MapLayerKind::Group;
            if (const JsonValue* children = Member(node, "layers"))
                JsonLayers(*children, infinite, budget, layer.layers, depth + 1);
        } else {
            // An unknown kind is left out, so it must not reach the push_back below.
            continue;
        }
        out.push_back(std::move(layer));
    }
}

// Used for maps and for tileset files alike. The root must be an object, because the readers take
// their members from it.
void ParseJson(std::string_view text, rapidjson::Document& doc) {
    // The flag ends parsing after the root value, so text behind the closing brace is not an
    // error. The length is given, so no zero is needed at the end.
    doc.Parse<rapidjson::kParseStopWhenDoneFlag>(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject())
        throw Failure{"not a Tiled map: the JSON does not parse (at byte " +
                      std::to_string(doc.GetErrorOffset()) + ")"};
}

void ReadJsonMap(std::string_view text, const std::string& path, const MapFileSource& files, Budget& budget,
                 TiledMap& map) {
    // Owns all values that the pointers below lead to, so it has to live until the layers are
    // read.
    rapidjson::Document doc;
    ParseJson(text, doc);
    RefuseOrientation(JsonText(doc, "orientation"));
    map.width = JsonInt(doc, "width");
    map.height = JsonInt(doc, "height");
    map.tileWidth = JsonInt(doc, "tilewidth");
    map.tileHeight = JsonInt(doc, "tileheight");
    // Needed before the layers are read, as it chooses between chunks and plain data.
    map.infinite = JsonBool(doc, "infinite", false);
    map.parallaxOriginX = JsonFloat(doc, "parallaxoriginx");
    map.parallaxOriginY = JsonFloat(doc, "parallaxoriginy");
    map.properties = JsonProperties(doc);
    if (const JsonValue* tilesets = Member(doc, "tilesets"); tilesets && tilesets->IsArray())
        for (const JsonValue& node : tilesets->GetArray()) {
            Tileset t;
            const int firstGid = JsonInt(node, "firstgid", 1);
            if (firstGid <= 0) throw Failure{"a tileset has no first tile id"};
            // The same two cases as in XML: a reference to a tileset file, or a tileset written
            // into the map, whose image is relative to the map.
            if (const std::string source = JsonText(node, "source"); !source.empty())
                ReadTilesetFile(Resolve(path, source), files, budget, t);
            else
                JsonTilesetBody(node, path, t);
            // Set last, and from the map's entry, since a tileset file does not know which ids a
            // map gives it.
            t.firstGid = static_cast<std::uint32_t>(firstGid);
            map.tilesets.push_back(std::move(t));
        }
    if (const JsonValue* layers = Member(doc, "layers"))
        JsonLayers(*layers, map.infinite, budget, map.layers, 0);
}

// Reads an external tileset. Its format is found from its content, so an XML map may name a JSON
// tileset and the other way round. The image path is resolved against the tileset's own path, not
// the map's. A tileset file cannot refer on to another one, as the functions that read its content
// do not follow a source.
void ReadTilesetFile(const std::string& path, const MapFileSource& files, Budget& budget, Tileset& t) {
    // Counted before the file is opened, so the file beyond the limit is not read.
    if (++budget.tilesetFiles > MaxTilesetFiles) throw Failure{"the map names more than 256 tileset files"};
    std::string text;
    // Stands outside the try block because this message names the path itself; inside, the path
    // would appear twice.
    if (!files(path, text)) throw Failure{"its tileset file " + path + " cannot be read"};
    try {
        if (LooksLikeJson(text)) {
            rapidjson::Document doc;
            ParseJson(text, doc);
            JsonTilesetBody(doc, path, t);
        } else {
            pugi::xml_document doc;
            const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
            if (!parsed || !doc.child("tileset")) throw Failure{"not a Tiled tileset"};
            XmlTilesetBody(doc.child("tileset"), path, t);
        }
    } catch (const Failure& f) {
        throw Failure{"tileset " + path + ": " + f.what};
    }
    // Set for tilesets from a file only, so a tileset inside the map keeps the default.
    t.source = path;
}

// Every tile id the layers use must belong to a tileset and lie in its image.
void CheckTiles(const TiledMap& map) {
    // Checked after reading for both formats, so that code dividing by the tile size never meets a
    // zero.
    if (map.tileWidth <= 0 || map.tileHeight <= 0 || map.tileWidth > 65536 || map.tileHeight > 65536)
        throw Failure{"the map has no tile size"};
    // The first ids must strictly rise. TilesetOf stops at the first tileset beyond the id it
    // looks for and would miss the right one in any other order. Two equal ones are refused as
    // well.
    for (std::size_t i = 1; i < map.tilesets.size(); ++i)
        if (map.tilesets[i].firstGid <= map.tilesets[i - 1].firstGid)
            throw Failure{"its tilesets are not in the order of their first tile ids"};
}

} // namespace

// The first property with the name wins; null when there is none. The pointer leads into the given
// list and is valid until that changes.
const MapProperty* FindProperty(const MapProperties& properties, std::string_view name) {
    for (const MapProperty& p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

// Exactly "true" counts. A missing property, "1" or "True" gives false.
bool PropertyIsTrue(const MapProperties& properties, std::string_view name) {
    const MapProperty* p = FindProperty(properties, name);
    return p && p->value == "true";
}

// The whole text must be a number: "2.5" gives 2.5, while "12px", an empty value or a missing
// property gives the fallback.
double PropertyNumber(const MapProperties& properties, std::string_view name, double fallback) {
    const MapProperty* p = FindProperty(properties, name);
    if (!p || p->value.empty()) return fallback;
    char* end = nullptr;
    const double value = std::strtod(p->value.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything but the closing zero there
    // means the text was not just a number.
    return end && *end == '\0' ? value : fallback;
}

// A binary search, which relies on SortTiles. Null is normal and means that the file says nothing
// special about this tile. The pointer is valid until tiles changes.
const TileInfo* Tileset::Find(std::uint32_t localId) const {
    const auto it = std::lower_bound(tiles.begin(), tiles.end(), localId,
                                     [](const TileInfo& t, std::uint32_t id) { return t.id < id; });
    return it != tiles.end() && it->id == localId ? &*it : nullptr;
}

// Where a tile lies in the image, in pixels. With 8 columns, tiles of 16 x 16, spacing 1 and
// margin 2, tile 10 is in column 2 and row 1, at x = 2 + 2 * 17 = 36 and y = 2 + 17 = 19.
PixelRect Tileset::SourceRect(std::uint32_t localId) const {
    // Columns may be 0 in a tileset that was accepted, and the division below must not meet that.
    const int perRow = columns > 0 ? columns : 1;
    const int column = static_cast<int>(localId % static_cast<std::uint32_t>(perRow));
    const int row = static_cast<int>(localId / static_cast<std::uint32_t>(perRow));
    // In doubles: a damaged tileset's sizes may be near the int range, which an int sum leaves.
    const double step = static_cast<double>(tileWidth) + spacing,
                 rise = static_cast<double>(tileHeight) + spacing;
    return {static_cast<float>(margin + column * step), static_cast<float>(margin + row * rise),
            static_cast<float>(tileWidth), static_cast<float>(tileHeight)};
}

// Finds the last tileset whose first id is not beyond the given one. With first ids 1 and 101, id
// 150 belongs to the second as its tile 49. The flip flags must be removed beforehand, or the id
// looks like a huge one.
const Tileset* TiledMap::TilesetOf(std::uint32_t tileId) const {
    if (tileId == 0) return nullptr;
    const Tileset* found = nullptr;
    for (const Tileset& t : tilesets) {
        // Ending here is correct because CheckTiles lets the first ids through only in rising
        // order.
        if (t.firstGid > tileId) break;
        found = &t;
    }
    // An id behind the tileset's last tile belongs to nothing: tile 49 of a tileset with 40 tiles
    // gives null. With no count given there is no upper end to test.
    if (found && found->tileCount > 0 &&
        tileId - found->firstGid >= static_cast<std::uint32_t>(found->tileCount))
        return nullptr;
    return found;
}

// Reads a map from text already in memory. The path is not opened here; it resolves the names of
// tilesets and images and begins each error message. Tileset files are fetched through files. On
// false the map is empty and error says why.
bool ReadTiledMapText(std::string_view text, const std::string& path, TiledMap& map, std::string& error,
                      const MapFileSource& files) {
    // Cleared first, because the readers append to the lists and would otherwise add to an earlier
    // map.
    map = TiledMap{};
    map.path = path;
    // A new one for each map, so the limits do not add up over several reads.
    Budget budget;
    try {
        if (LooksLikeJson(text))
            ReadJsonMap(text, path, files, budget, map);
        else
            ReadXmlMap(text, path, files, budget, map);
        CheckTiles(map);
    } catch (const Failure& f) {
        error = path + ": " + f.what;
        // The readers may have stopped halfway, so the partly filled map is dropped and not handed
        // out.
        map = TiledMap{};
        return false;
    } catch (const std::exception& e) { // allocation and the like: still no crash
        error = path + ": cannot be read (" + e.what() + ")";
        map = TiledMap{};
        return false;
    }
    return true;
}

// Fetches the text through the same source that later supplies the tilesets, so a map can come
// from anywhere the caller's function can read.
bool ReadTiledMap(const std::string& path, TiledMap& map, std::string& error, const MapFileSource& files) {
    std::string text;
    if (!files(path, text)) {
        // The text reader is not reached on this path, so the map is cleared here to keep the same
        // promise on failure.
        map = TiledMap{};
        error = path + ": cannot be read";
        return false;
    }
    return ReadTiledMapText(text, path, map, error, files);
}

} // namespace vesk
