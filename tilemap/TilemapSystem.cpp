/*
 * Turns the Tiled map of an entity into chunk meshes, static colliders and object entities. Init
 * runs Build once per entity: it reads the map, looks up the tilesets' textures, regroups cells
 * into N x N chunks, computes their quads in world coordinates and merges solid cells into
 * collider rectangles. Meshes start empty; Update fills those near the view, adds the parallax
 * shift and empties those that leave it. SetTile redoes one chunk and, when the rectangles change,
 * the layer's colliders. Animated cells point into the Instance's map, so its tilesets must stay
 * put after Build. Tiled's y runs down and the engine's up, so pixel y is subtracted from the
 * origin.
 */
#include "tilemap/TilemapSystem.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "assets/AssetManager.h"
#include "assets/Texture.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "physics/Rigidbody.h"
#include "platform/Log.h"
#include "platform/NearestName.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "tilemap/TilemapRecord.h"

namespace vesk {

namespace {

// Chunks are square, so a cell's index in its chunk is row * N + column.
constexpr int N = TilemapSystem::ChunkCells;

// Division rounded down, where plain int division rounds towards zero and would put cells -1 and 1
// in the same chunk. With by = 16: -1 and -16 give -1, -17 gives -2, and 15 gives 0. `by` must be
// positive.
int FloorDiv(int value, int by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

// What Update needs to change a tile's picture without rebuilding the chunk. The vertex is an
// index, not a pointer, because the same index serves the chunk's own list and the mesh's copy of
// it.
struct AnimatedCell {
    std::size_t vertex = 0; // first of its four vertices in the chunk's list
    const TileInfo* info = nullptr;
    const Tileset* tileset = nullptr;
    std::uint32_t flags = 0;
    // Index into info->animation of the frame now in the chunk's vertices; a redraw is needed when
    // the clock gives another one.
    std::size_t frame = 0;
};

// The unit of drawing and culling. The gids are the source; vertices, indices and animated are
// derived from them by BuildChunkGeometry and must be rebuilt after a gid changes.
struct RenderChunk {
    int cx = 0, cy = 0; // chunk coordinates: cells cx * N ... cx * N + N - 1
    // N * N ids row by row, flip bits included; 0 is an empty cell.
    std::vector<std::uint32_t> gids = std::vector<std::uint32_t>(N * N, 0);
    std::vector<Vertex> vertices; // without the layer's parallax shift
    std::vector<std::uint32_t> indices;
    std::vector<AnimatedCell> animated;
    MeshId mesh = InvalidMeshId;
    // True while the mesh holds this chunk's quads. Update sets and clears it together with the
    // mesh's contents, and SetTile relies on it to know whether the mesh needs the new geometry at
    // once.
    bool shown = false;
};

struct TileLayer {
    std::string name; // with its groups: "group/layer"
    std::string plainName;
    BatchId batch = 0;
    float z = 0;
    bool drawn = true; // visible, with an opacity above 0, in visible groups
    float offsetX = 0, offsetY = 0;
    float parallaxX = 1, parallaxY = 1;
    bool trigger = false; // every collider of the layer is a trigger
    MapProperties properties;
    // Keyed by chunk x and y, which may be negative. A chunk exists once a tile has been put in
    // it, so empty stretches of a map take no memory here.
    std::map<std::pair<int, int>, RenderChunk> chunks;
    // Also listed in Instance::made, which Release goes by; this list lets SetTile remake one
    // layer's colliders. Both must be changed together.
    std::vector<Entity> colliders;
    // Result of the last MergeLayer, in cells of the layer. SetTile compares it with a new merge
    // to see whether the colliders must change.
    std::vector<CellRect> solidRects, triggerRects;
    // The parallax shift that Update last worked out, in world units. SetTile adds the same shift
    // when it refreshes a shown mesh; shiftKnown stays false until the first Update.
    vec2 shift{0, 0};
    bool shiftKnown = false;
};

// Where a tileset's image sits among the texture arrays; -1 in both fields stands for an image
// that was not found.
struct TilesetImage {
    std::int32_t arraySlot = -1, layer = -1;
};

} // namespace

// All that belongs to one entity's map. Its origin, scale and collision layer are copied from the
// components in Build, so later changes of those components take effect when the map is built
// again.
struct TilemapSystem::Instance {
    std::string path;
    std::string entityName;
    TiledMap map;
    // Same order and length as map.tilesets; BuildChunkGeometry uses one index for both.
    std::vector<TilesetImage> images; // per tileset
    std::vector<TileLayer> layers;
    vec2 origin{0, 0};
    float scale = 1;
    std::uint8_t collisionLayer = 16;
    float overhang = 0; // how far a tile may reach past its cell, in map pixels
    MadeEntities made;
    // ReloadFile compares a changed path with these, so a map that failed to read still lists its
    // own path.
    std::vector<std::string> files; // the map and its tileset files
};

namespace {

// Which tile a cell shows now: the animation's frame at `clockMs`, else the tile itself.
std::uint32_t FrameTile(const TileInfo* info, std::uint32_t localId, double clockMs, std::size_t* frameOut) {
    // A tile without an animation shows itself, and frameOut keeps the caller's value, as it does
    // when the durations add up to 0.
    if (!info || info->animation.empty()) return localId;
    double total = 0;
    for (const TileFrame& f : info->animation)
        total += f.durationMs;
    if (total <= 0) return info->animation[0].tileId;
    // The clock wraps at the length of the animation. With frames of 100 and 200 ms, a clock of
    // 450 leaves 150: that is past the first frame, and the remaining 50 falls in the second, so
    // frame 1 is shown.
    double t = std::fmod(clockMs, total);
    for (std::size_t i = 0; i < info->animation.size(); ++i) {
        // The last frame takes whatever time is left, so rounding in the subtractions cannot leave
        // the loop without a frame.
        if (t < info->animation[i].durationMs || i + 1 == info->animation.size()) {
            if (frameOut) *frameOut = i;
            return info->animation[i].tileId;
        }
        t -= info->animation[i].durationMs;
    }
    return localId;
}

// Texture coordinates of the four corners (top-left, top-right, bottom-right, bottom-left) of a
// tile's source rectangle, mirrored and turned by its flip bits: a cell corner samples the source
// point the flips bring there (vertical, then horizontal, then the diagonal swap, undone in turn).
void CornerUVs(const Tileset& t, std::uint32_t localId, std::uint32_t flags, vec2 out[4]) {
    const PixelRect source = t.SourceRect(localId);
    // At least 1, so that a tileset with no image size does not divide by zero.
    const float w = static_cast<float>(std::max(t.imageWidth, 1)),
                h = static_cast<float>(std::max(t.imageHeight, 1));
    const float u0 = source.x / w, u1 = (source.x + source.width) / w;
    // Texture v runs up while the image's y runs down. For a 16 pixel tile at (16, 0) of a 64 x 64
    // image, u goes from 0.25 to 0.5 and v from 1 at the top to 0.75 at the bottom.
    const float vTop = 1.0f - source.y / h, vBottom = 1.0f - (source.y + source.height) / h;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        float tx = corners[i][0], ty = corners[i][1];
        // The order matters once the diagonal bit is set. With horizontal and diagonal bits, the
        // top-left corner (0, 0) becomes (1, 0) and then (0, 1): it samples the source's
        // bottom-left, which is a quarter turn clockwise.
        if (flags & TileFlipVertical) ty = 1 - ty;
        if (flags & TileFlipHorizontal) tx = 1 - tx;
        if (flags & TileFlipDiagonal) std::swap(tx, ty);
        out[i] = {u0 + tx * (u1 - u0), vTop + ty * (vBottom - vTop)};
    }
}

void WriteUVs(Vertex* quad, const vec2 uv[4]) {
    for (int i = 0; i < 4; ++i)
        quad[i].uv = uv[i];
}

} // namespace

TilemapSystem::TilemapSystem(Coordinator& coordinator, GraphicsManager& graphics, AssetRegistry& assets)
    : coordinator(coordinator), graphics(graphics), assets(assets) {}

// Defaulted here, where Instance is a complete type, because the owning pointers need that to
// delete it.
TilemapSystem::~TilemapSystem() = default;

// Null for an entity that Init has not built. A map that failed to load does have an instance,
// with no layers.
TilemapSystem::Instance* TilemapSystem::Find(Entity entity) {
    const auto it = instances.find(entity);
    return it == instances.end() ? nullptr : it->second.get();
}

const TilemapSystem::Instance* TilemapSystem::Find(Entity entity) const {
    const auto it = instances.find(entity);
    return it == instances.end() ? nullptr : it->second.get();
}

// The pointer holds until ReloadFile replaces the instance or Exit drops it; SetTile changes the
// collider list behind it.
const TilemapSystem::MadeEntities* TilemapSystem::EntitiesOf(Entity entity) const {
    const Instance* instance = Find(entity);
    return instance ? &instance->made : nullptr;
}

// The map as read from its file. SetTile writes to the chunks, not to this, so ask GetTile for a
// cell's present tile. The pointer ends with a reload, like that of EntitiesOf.
const TiledMap* TilemapSystem::MapOf(Entity entity) const {
    const Instance* instance = Find(entity);
    return instance ? &instance->map : nullptr;
}

namespace {

// The chunk's quads from its cells, in cell order.
void BuildChunkGeometry(const TilemapSystem::Instance& m, const TileLayer& layer, RenderChunk& chunk,
                        double clockMs) {
    // Built from nothing each time: a cell's place in the vertex list depends on how many filled
    // cells come before it, so one changed cell can move those after it.
    chunk.vertices.clear();
    chunk.indices.clear();
    chunk.animated.clear();
    const TiledMap& map = m.map;
    for (int cell = 0; cell < N * N; ++cell) {
        const std::uint32_t gid = chunk.gids[static_cast<std::size_t>(cell)];
        const std::uint32_t id = TileIdOf(gid);
        if (id == 0) continue;
        const Tileset* t = map.TilesetOf(id);
        if (!t) continue;
        // The pointer from TilesetOf is turned back into an index, which also finds the tileset's
        // entry in m.images.
        const std::size_t tilesetIndex = static_cast<std::size_t>(t - map.tilesets.data());
        const std::uint32_t local = id - t->firstGid;
        // Collision and animation belong to the tile in the cell, so info is that of `local`,
        // while only the source rectangle comes from the frame shown.
        const TileInfo* info = t->Find(local);
        std::size_t frame = 0;
        const std::uint32_t shown = FrameTile(info, local, clockMs, &frame);
        const int x = chunk.cx * N + cell % N, y = chunk.cy * N + cell / N;
        // A tile is anchored at the bottom-left of its cell, so one larger than the cell grows up
        // and to the right. On a 16 pixel grid, a 16 x 32 tile in cell (2, 3) has left 32, bottom
        // 64 and top 32.
        const float left =
            static_cast<float>(x * map.tileWidth) + layer.offsetX + static_cast<float>(t->offsetX);
        const float bottom =
            static_cast<float>((y + 1) * map.tileHeight) + layer.offsetY + static_cast<float>(t->offsetY);
        const float right = left + static_cast<float>(t->tileWidth),
                    top = bottom - static_cast<float>(t->tileHeight);
        // Pixels become world units here, once. The parallax shift is left out because it changes
        // with the camera; it is added to the mesh's copy.
        const float wl = m.origin.x + left * m.scale, wr = m.origin.x + right * m.scale;
        const float wt = m.origin.y - top * m.scale, wb = m.origin.y - bottom * m.scale;
        const vec3 corners[4] = {{wl, wt, layer.z}, {wr, wt, layer.z}, {wr, wb, layer.z}, {wl, wb, layer.z}};
        vec2 uv[4];
        CornerUVs(*t, shown, gid & TileFlagBits, uv);
        const std::uint32_t base = static_cast<std::uint32_t>(chunk.vertices.size());
        if (info && !info->animation.empty())
            chunk.animated.push_back({chunk.vertices.size(), info, t, gid & TileFlagBits, frame});
        for (int i = 0; i < 4; ++i) {
            Vertex v;
            v.position = corners[i];
            v.colour = {1, 1, 1, 1};
            v.uv = uv[i];
            v.arraySlot = m.images[tilesetIndex].arraySlot;
            v.layer = m.images[tilesetIndex].layer;
            chunk.vertices.push_back(v);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u})
            chunk.indices.push_back(base + i);
    }
}

// Whether the cell gets a collider, and in `trigger` whether its tile asks for a trigger. One
// collision shape is enough to make the whole cell solid, whatever the shape's size. Ids outside
// the tilesets and tiles without info are not solid.
bool SolidTile(const TiledMap& map, std::uint32_t gid, bool& trigger) {
    const std::uint32_t id = TileIdOf(gid);
    trigger = false;
    if (id == 0) return false;
    const Tileset* t = map.TilesetOf(id);
    if (!t) return false;
    const TileInfo* info = t->Find(id - t->firstGid);
    if (!info) return false;
    trigger = PropertyIsTrue(info->properties, "trigger");
    return trigger || !info->collision.empty() || PropertyIsTrue(info->properties, "collides");
}

// The layer's solid and trigger cells merged into rectangles, in cells of the layer.
void MergeLayer(const TiledMap& map, TileLayer& layer) {
    layer.solidRects.clear();
    layer.triggerRects.clear();
    if (layer.chunks.empty()) return;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (const auto& [key, chunk] : layer.chunks) {
        // The first key sets the bounds, so a layer lying far from chunk 0 does not stretch its
        // grid back to it.
        if (first) minX = maxX = key.first, minY = maxY = key.second, first = false;
        minX = std::min(minX, key.first), maxX = std::max(maxX, key.first);
        minY = std::min(minY, key.second), maxY = std::max(maxY, key.second);
    }
    const int width = (maxX - minX + 1) * N, height = (maxY - minY + 1) * N;
    // Two grids, so a solid cell and a trigger cell side by side are never joined. Their size
    // follows the bounding box of the chunks, including the gaps between them.
    std::vector<std::uint8_t> solid(static_cast<std::size_t>(width) * height, 0), triggers(solid.size(), 0);
    bool any = false;
    for (const auto& [key, chunk] : layer.chunks)
        for (int cell = 0; cell < N * N; ++cell) {
            bool trigger = false;
            if (!SolidTile(map, chunk.gids[static_cast<std::size_t>(cell)], trigger)) continue;
            // Cells are counted from the box's corner, as grid indices cannot be negative. With
            // the leftmost chunk at -1, layer cell -1 is column N - 1; adding minX * N to the
            // finished rectangles turns it back.
            const int x = (key.first - minX) * N + cell % N, y = (key.second - minY) * N + cell / N;
            (trigger || layer.trigger ? triggers : solid)[static_cast<std::size_t>(y) * width + x] = 1;
            any = true;
        }
    if (!any) return;
    for (auto* rects : {&layer.solidRects, &layer.triggerRects}) {
        *rects = MergeSolidCells(rects == &layer.solidRects ? solid : triggers, width, height);
        for (CellRect& r : *rects)
            r.x += minX * N, r.y += minY * N;
    }
}

// How far a layer is moved to seem nearer or farther, measured from the parallax origin. With the
// view 100 units right of it, a factor of 0.5 shifts the layer by 50 and a factor of 0 by 100, so
// the latter stays fixed on the screen. A factor of 1 gives no shift, and the layer's meshes need
// no rewriting as the camera moves.
void ParallaxShift(const TilemapSystem::Instance& m, const TileLayer& layer, vec2 viewCentre, vec2& shift) {
    shift = {0, 0};
    if (layer.parallaxX != 1)
        shift.x = (viewCentre.x - (m.origin.x + m.map.parallaxOriginX * m.scale)) * (1 - layer.parallaxX);
    if (layer.parallaxY != 1)
        shift.y = (viewCentre.y - (m.origin.y - m.map.parallaxOriginY * m.scale)) * (1 - layer.parallaxY);
}

} // namespace

// The visible world rectangle, from the main camera if that entity has one, else from the default
// camera. A main camera without a Transform keeps the default centre.
void TilemapSystem::ViewRect(vec2& min, vec2& max) const {
    vec2 centre{graphics.defaultCamera.eye.x, graphics.defaultCamera.eye.y};
    float width = graphics.defaultCamera.width, height = graphics.defaultCamera.height,
          zoom = graphics.defaultCamera.zoom;
    if (const Camera* camera = coordinator.Find<Camera>(graphics.mainCamera)) {
        if (const Transform* t = coordinator.Find<Transform>(graphics.mainCamera))
            centre = {t->position.x, t->position.y};
        width = camera->width, height = camera->height, zoom = camera->zoom;
    }
    // Written as a negation so that NaN is caught along with 0 and negative values. A width of 800
    // at zoom 2 shows 400 units, 200 to each side of the centre.
    if (!(zoom > 0)) zoom = 1;
    min = {centre.x - width / (2 * zoom), centre.y - height / (2 * zoom)};
    max = {centre.x + width / (2 * zoom), centre.y + height / (2 * zoom)};
}

namespace {

// What a layer inherits from its groups, added up on the way down. Once a layer has been entered,
// prefix is its own full name.
struct LayerPlacement {
    std::string prefix;
    float offsetX = 0, offsetY = 0, parallaxX = 1, parallaxY = 1;
    bool drawn = true;
};

// Lists the layers without their groups, depth first, which keeps the map's drawing order. Offsets
// add and parallax factors multiply: a layer "hills" at 0.5 in a group "far" at 0.5 comes out as
// "far/hills" at 0.25. The pointers in `out` lead into `layers`, which must outlive them.
void FlattenLayers(const std::vector<MapLayer>& layers, const LayerPlacement& parent,
                   std::vector<std::pair<const MapLayer*, LayerPlacement>>& out) {
    for (const MapLayer& layer : layers) {
        LayerPlacement here;
        here.prefix = parent.prefix.empty() ? layer.name : parent.prefix + "/" + layer.name;
        here.offsetX = parent.offsetX + layer.offsetX;
        here.offsetY = parent.offsetY + layer.offsetY;
        here.parallaxX = parent.parallaxX * layer.parallaxX;
        here.parallaxY = parent.parallaxY * layer.parallaxY;
        // One hidden or fully transparent group hides whatever is inside it.
        here.drawn = parent.drawn && layer.visible && layer.opacity > 0;
        if (layer.kind == MapLayerKind::Group)
            FlattenLayers(layer.layers, here, out);
        else
            out.push_back({&layer, here});
    }
}

std::string NameOf(Coordinator& coordinator, Entity entity) {
    const Name* name = coordinator.Find<Name>(entity);
    return name ? name->name : std::string();
}

} // namespace

// Entities that already have an instance are passed over, so calling this again builds just the
// new ones. The instance is stored even when Build gave up, and such a map is not tried again
// here.
void TilemapSystem::Init() {
    for (Entity entity : entities) {
        if (instances.contains(entity)) continue;
        auto instance = std::make_unique<Instance>();
        Build(entity, *instance);
        instances[entity] = std::move(instance);
    }
}

// Fills an empty instance. The order counts: images, origin and scale must be set before the
// geometry is computed, and the colliders and objects must be counted before any entity is made.
void TilemapSystem::Build(Entity entity, Instance& m) {
    const Tilemap* component = coordinator.Find<Tilemap>(entity);
    const Transform* transform = coordinator.Find<Transform>(entity);
    if (!component || !transform) return;
    m.entityName = NameOf(coordinator, entity);
    const std::string where = "entity " + std::to_string(entity) + " \"" + m.entityName + "\"";
    if (const auto it = assets.paths.find(component->map); it != assets.paths.end() && !it->second.empty()) {
        m.path = it->second;
    } else {
        Log(LogLevel::Error, "Tilemap", where, ": \"map\" ",
            component->map.empty() ? "is not given" : "names no map of the game (" + component->map + ")",
            "; nothing is drawn. A map needs a meta file beside it (made at start-up for .tmx and .tmj files "
            "under Assets/)");
        return;
    }
    std::string error;
    if (!ReadTiledMap(m.path, m.map, error)) {
        Log(LogLevel::Error, "Tilemap", error, " (", where, "); nothing is drawn");
        // Kept so that ReloadFile tries again once the map file changes.
        m.files = {m.path};
        return;
    }
    m.files = {m.path};
    for (const Tileset& t : m.map.tilesets)
        if (!t.source.empty()) m.files.push_back(t.source);
    m.origin = {transform->position.x, transform->position.y};
    // A scale of 0 or less becomes 1, so the divisions in WorldToCell never meet a zero scale.
    m.scale = component->scale > 0 ? component->scale : 1;
    m.collisionLayer = component->collisionLayer;

    // The tilesets' images, as textures of the game.
    for (const Tileset& t : m.map.tilesets) {
        TilesetImage image;
        const std::string uuid = AssetManager::ReadUUIDFromMeta(t.imagePath);
        const std::shared_ptr<Texture> texture =
            uuid.empty() ? nullptr : AssetManager::GetTexture(assets, uuid);
        if (texture && texture->arrayIndex >= 0) {
            image.arraySlot = static_cast<std::int32_t>(texture->arrayIndex);
            image.layer = static_cast<std::int32_t>(texture->layer);
        } else {
            Log(LogLevel::Error, "Tilemap", m.path, ": the image ", t.imagePath, " of the tileset \"", t.name,
                "\" ", uuid.empty() ? "has no meta file (is it under Assets/?)" : "does not load",
                "; its tiles are drawn without it");
        }
        // Added for a missing image too, or the entries after it would no longer match their
        // tilesets.
        m.images.push_back(image);
        // A generous bound: the full tile size plus its offset, over all tilesets. A 32 x 64 tile
        // with an x offset of 8 gives max(40, 64) = 64. Too small a value would make tall tiles
        // vanish at the edge of the view.
        m.overhang = std::max({m.overhang, static_cast<float>(t.tileWidth + std::abs(t.offsetX)),
                               static_cast<float>(t.tileHeight + std::abs(t.offsetY))});
    }

    std::vector<std::pair<const MapLayer*, LayerPlacement>> flat;
    FlattenLayers(m.map.layers, {}, flat);
    // Counted ahead of the main loop because the default z of the first layer depends on the
    // total.
    int tileLayerCount = 0;
    for (const auto& [layer, placement] : flat)
        tileLayerCount += layer->kind == MapLayerKind::Tiles;
    int index = 0;
    std::size_t colliderCount = 0, objectCount = 0;
    for (const auto& [layer, placement] : flat) {
        if (layer->kind == MapLayerKind::Objects) objectCount += layer->objects.size();
        if (layer->kind != MapLayerKind::Tiles) continue;
        TileLayer tiles;
        tiles.name = placement.prefix;
        tiles.plainName = layer->name;
        tiles.drawn = placement.drawn;
        tiles.offsetX = placement.offsetX;
        tiles.offsetY = placement.offsetY;
        tiles.parallaxX = placement.parallaxX;
        tiles.parallaxY = placement.parallaxY;
        tiles.properties = layer->properties;
        tiles.trigger = PropertyIsTrue(layer->properties, "trigger");
        // Behind sprites at z 0 unless the layer says otherwise; later layers over earlier ones.
        tiles.z = static_cast<float>(PropertyNumber(layer->properties, "z", index - tileLayerCount));
        // Must be a whole number in range; otherwise the batch keeps its initial value, 0.
        const double sorting = PropertyNumber(layer->properties, "sortingLayer", 0);
        if (sorting < 0 || sorting >= SortingLayerCount || sorting != std::floor(sorting))
            Log(LogLevel::Warning, "Tilemap", m.path, ", layer \"", tiles.name, "\": \"sortingLayer\" is ",
                sorting, ", not a sorting layer 0 ... 31; the layer is drawn in sorting layer 0");
        else
            tiles.batch = BatchId(static_cast<int>(sorting));
        // Advances for a layer with its own z as well, so giving one layer a z does not move the
        // others.
        ++index;
        for (const TileChunk& source : layer->chunks)
            for (int row = 0; row < source.height; ++row)
                for (int column = 0; column < source.width; ++column) {
                    const std::uint32_t gid =
                        source.gids[static_cast<std::size_t>(row) * source.width + column];
                    // Skipped before the chunk lookup, which would otherwise create a chunk for an
                    // empty cell.
                    if (TileIdOf(gid) == 0) continue;
                    const int x = source.x + column, y = source.y + row;
                    // The file's chunks may have any size and position; cells are sorted into the
                    // N grid here. With N = 16, cell (-1, 17) goes to chunk (-1, 1), at row 1 and
                    // column 15, index 31.
                    RenderChunk& chunk = tiles.chunks[{FloorDiv(x, N), FloorDiv(y, N)}];
                    chunk.cx = FloorDiv(x, N), chunk.cy = FloorDiv(y, N);
                    chunk.gids[static_cast<std::size_t>((y - chunk.cy * N) * N + (x - chunk.cx * N))] = gid;
                }
        for (auto& [key, chunk] : tiles.chunks)
            BuildChunkGeometry(m, tiles, chunk, clockMs);
        // Done for undrawn layers too: a hidden layer still collides.
        MergeLayer(m.map, tiles);
        colliderCount += tiles.solidRects.size() + tiles.triggerRects.size();
        m.layers.push_back(std::move(tiles));
    }

    // The entities the map needs must fit.
    const std::size_t needed = colliderCount + objectCount;
    // The count of living entities is capped at the limit, since the unsigned subtraction would
    // wrap round to a huge number of free ones.
    const std::uint32_t free = freeEntities
                                   ? freeEntities()
                                   : coordinator.EntityLimit() - std::min(coordinator.EntityLimit(),
                                                                          coordinator.GetLivingEntityCount());
    // All or nothing: a level with part of its colliders would be harder to notice than one with
    // none. The tiles are drawn either way.
    const bool entitiesFit = needed <= free;
    if (!entitiesFit)
        Log(LogLevel::Error, "Tilemap", m.path, " needs ", needed, " entities (", colliderCount,
            " tile colliders and ", objectCount, " objects) but only ", free,
            " are free; its colliders and objects are left out. Raise \"Max Entities\" in "
            "application.config");

    // Meshes: one per chunk, empty until the chunk comes into view.
    for (TileLayer& layer : m.layers) {
        // The chunks of undrawn layers keep InvalidMeshId, and Update passes those layers over.
        if (!layer.drawn) continue;
        for (auto& [key, chunk] : layer.chunks)
            chunk.mesh = graphics.CreateQuad(layer.batch);
    }
    // Whatever geometry CreateQuad gave the mesh is removed, so that it agrees with shown being
    // false; otherwise a stray quad could be drawn before the chunk is in view.
    for (TileLayer& layer : m.layers)
        for (auto& [key, chunk] : layer.chunks)
            if (Mesh* mesh = graphics.FindMesh(chunk.mesh))
                mesh->vertices.clear(), mesh->indices.clear(), mesh->localPositions.clear();

    if (!entitiesFit) return;
    // Makes a static box from its world corners, min at the bottom-left and max at the top-right.
    // Corners (0, -32) and (64, 0) give position (32, -16) and scale (64, 32). Returns NoEntity
    // when none is free; adding it to the lists in `made` is left to the caller.
    auto makeCollider = [&](const std::string& name, vec2 min, vec2 max, bool trigger) {
        const Entity e = coordinator.CreateEntity();
        if (e == NoEntity) return e;
        coordinator.GetComponent<Name>(e).name = name;
        Transform& t = coordinator.GetComponent<Transform>(e);
        t.position = {(min.x + max.x) / 2, (min.y + max.y) / 2, 0};
        t.scale = {max.x - min.x, max.y - min.y, 1};
        AABBCollider2D box;
        box.min = min, box.max = max, box.size = {max.x - min.x, max.y - min.y};
        box.isTrigger = trigger;
        InitColliderMeasures(box, t.position);
        Rigidbody2D body;
        body.pos = {t.position.x, t.position.y};
        body.prevPos = body.pos;
        body.mass = 1;
        body.gravity = 0;
        body.isStatic = true;
        AddBaseForces(body);
        coordinator.AddComponent(e, std::move(box));
        coordinator.AddComponent(e, std::move(body));
        coordinator.SetLayer(e, m.collisionLayer);
        return e;
    };
    // Map pixels to world units. With origin (10, 20) and scale 0.5, pixel (100, 40) lands at (60,
    // 0).
    auto worldOf = [&](float px, float py) {
        return vec2{m.origin.x + px * m.scale, m.origin.y - py * m.scale};
    };
    // Colliders follow the layer's offset but not its parallax shift: they stay where they are
    // while the picture moves.
    for (TileLayer& layer : m.layers) {
        for (const auto* rects : {&layer.solidRects, &layer.triggerRects})
            for (const CellRect& r : *rects) {
                const vec2 topLeft = worldOf(static_cast<float>(r.x * m.map.tileWidth) + layer.offsetX,
                                             static_cast<float>(r.y * m.map.tileHeight) + layer.offsetY);
                const vec2 bottomRight =
                    worldOf(static_cast<float>((r.x + r.width) * m.map.tileWidth) + layer.offsetX,
                            static_cast<float>((r.y + r.height) * m.map.tileHeight) + layer.offsetY);
                // The y values change places because the top has the larger world y. Cells x 2 to
                // 4 of row 0, at 16 pixels, scale 1 and origin 0, have corners (32, 0) and (80,
                // -16), so min is (32, -16) and max is (80, 0).
                const Entity e =
                    makeCollider(m.entityName + " " + layer.name + " collider", {topLeft.x, bottomRight.y},
                                 {bottomRight.x, topLeft.y}, rects == &layer.triggerRects);
                if (e != NoEntity) layer.colliders.push_back(e), m.made.colliders.push_back(e);
            }
    }

    // Asked for once, before the loop; the names serve the "did you mean" hint.
    std::vector<std::string> prefabNames = knownPrefabs ? knownPrefabs() : std::vector<std::string>{};
    for (const auto& [layer, placement] : flat) {
        if (layer->kind != MapLayerKind::Objects) continue;
        for (const MapObject& o : layer->objects) {
            const float x = o.x + placement.offsetX, y = o.y + placement.offsetY;
            // Only a plain rectangle with an area can become a box collider; the other shapes and
            // tile objects cannot.
            const bool rectangle =
                !o.point && !o.ellipse && !o.polygon && o.gid == 0 && o.width > 0 && o.height > 0;
            // Rectangles are placed by their top-left corner, tiles by their bottom-left one.
            vec2 centre = worldOf(x, y);
            // A 16 x 32 tile object at pixel (100, 64) has its centre at (108, 48): half its
            // height is subtracted, as its y marks the bottom edge. A point is its own centre.
            if (o.gid != 0)
                centre = worldOf(x + o.width / 2, y - o.height / 2);
            else if (!o.point)
                centre = worldOf(x + o.width / 2, y + o.height / 2);
            const std::string label = m.path + ", object " + std::to_string(o.id) + " \"" + o.name + "\"";
            Entity e = NoEntity;
            // An object without a class is a collider if it is a rectangle. With a class it is a
            // prefab whatever its shape, and the prefab gets the object's properties.
            if (rectangle && o.type.empty()) {
                const vec2 a = worldOf(x, y), b = worldOf(x + o.width, y + o.height);
                e = makeCollider(o.name, {a.x, b.y}, {b.x, a.y}, PropertyIsTrue(o.properties, "trigger"));
            } else if (!o.type.empty()) {
                Entity made = NoEntity;
                if (instantiatePrefab &&
                    instantiatePrefab({o.type, {centre.x, centre.y, 0}, &o.properties}, made)) {
                    e = made;
                } else {
                    std::vector<std::string_view> known(prefabNames.begin(), prefabNames.end());
                    std::string hint;
                    if (const auto nearest = NearestNames(o.type, known); !nearest.empty())
                        hint = " (did you mean \"" + nearest.front() + "\"?)";
                    Log(LogLevel::Warning, "Tilemap", label, ": the class \"", o.type, "\" names no prefab",
                        hint, "; the object becomes an entity with a name and a position only");
                }
            }
            // Reached by objects that are neither collider nor prefab, and by those whose creation
            // above failed. They still get an entity, so that a marker such as a spawn point can
            // be found by name.
            if (e == NoEntity) {
                e = coordinator.CreateEntity();
                if (e == NoEntity) continue;
                coordinator.GetComponent<Transform>(e).position = {centre.x, centre.y, 0};
            }
            // An unnamed object leaves the entity's name alone, so a prefab keeps the name it was
            // made with.
            if (!o.name.empty()) coordinator.GetComponent<Name>(e).name = o.name;
            // A hidden object still exists and is listed in made.objects; it is merely inactive.
            if (!o.visible || !placement.drawn) coordinator.SetActive(e, false);
            m.made.objects.push_back(e);
        }
    }
}

// Takes a map out of the world: its shown meshes are emptied and its colliders and objects
// destroyed. The instance's lists are not cleared, so it must be replaced afterwards, as
// ReloadFile does, and not used further.
void TilemapSystem::Release(Instance& m) {
    for (TileLayer& layer : m.layers)
        for (auto& [key, chunk] : layer.chunks)
            if (Mesh* mesh = graphics.FindMesh(chunk.mesh); mesh && !mesh->vertices.empty()) {
                // Just the meshes that hold something are touched, so batches that drew nothing of
                // this map are not rebuilt for it.
                mesh->vertices.clear();
                mesh->indices.clear();
                graphics.MarkMeshBatchNotBuilt(chunk.mesh);
            }
    for (Entity e : m.made.colliders)
        coordinator.DestroyEntity(e);
    for (Entity e : m.made.objects)
        coordinator.DestroyEntity(e);
}

void TilemapSystem::Update(double seconds) {
    // One clock for all maps, so equal animations run in step, and a chunk built later joins them
    // at the same frame.
    clockMs += seconds * 1000.0;
    vec2 viewMin, viewMax;
    ViewRect(viewMin, viewMax);
    const vec2 centre{(viewMin.x + viewMax.x) / 2, (viewMin.y + viewMax.y) / 2};
    for (auto& [entity, instance] : instances) {
        Instance& m = *instance;
        const float reach = m.overhang * m.scale;
        const float chunkWidth = static_cast<float>(N * m.map.tileWidth) * m.scale;
        const float chunkHeight = static_cast<float>(N * m.map.tileHeight) * m.scale;
        for (TileLayer& layer : m.layers) {
            if (!layer.drawn) continue;
            vec2 shift;
            ParallaxShift(m, layer, centre, shift);
            // Compared exactly: any change of the shift means every shown chunk of the layer needs
            // new positions.
            const bool moved = !layer.shiftKnown || shift.x != layer.shift.x || shift.y != layer.shift.y;
            layer.shift = shift;
            layer.shiftKnown = true;
            for (auto& [key, chunk] : layer.chunks) {
                // The chunk's left and top edges in world units, shift included. Since y runs up,
                // the chunk reaches from top down to top - chunkHeight.
                const float left = m.origin.x + layer.offsetX * m.scale +
                                   static_cast<float>(chunk.cx) * chunkWidth + shift.x;
                const float top = m.origin.y - layer.offsetY * m.scale -
                                  static_cast<float>(chunk.cy) * chunkHeight + shift.y;
                // An overlap test with the chunk widened by reach on each side. A chunk from 0 to
                // 256 with a reach of 32 counts as visible while the view begins at or before 288.
                const bool inView = left - reach <= viewMax.x && left + chunkWidth + reach >= viewMin.x &&
                                    top + reach >= viewMin.y && top - chunkHeight - reach <= viewMax.y;
                Mesh* mesh = graphics.FindMesh(chunk.mesh);
                if (!mesh) continue;
                bool changed = false;
                // Hidden chunks skip this work, as nobody sees their frames change.
                if (inView && chunk.shown) {
                    for (AnimatedCell& cell : chunk.animated) {
                        std::size_t frame = 0;
                        // info->id is the tile's local id, so this repeats the choice made when
                        // the chunk was built, with the present clock.
                        const std::uint32_t tile = FrameTile(cell.info, cell.info->id, clockMs, &frame);
                        // Between two frame changes the chunk is left alone, so its batch need not
                        // be rebuilt on each update.
                        if (frame == cell.frame) continue;
                        cell.frame = frame;
                        vec2 uv[4];
                        CornerUVs(*cell.tileset, tile, cell.flags, uv);
                        WriteUVs(&chunk.vertices[cell.vertex], uv);
                        // Both copies must be kept equal. When the layer has moved, the mesh is
                        // copied afresh below and picks up the new coordinates there.
                        if (!moved) WriteUVs(&mesh->vertices[cell.vertex], uv);
                        changed = true;
                    }
                }
                // A chunk is copied when it comes into view or its layer has shifted. The copy
                // starts from the unshifted vertices, so shifts do not add up from one update to
                // the next.
                if (inView && (!chunk.shown || moved)) {
                    mesh->vertices = chunk.vertices;
                    for (Vertex& v : mesh->vertices)
                        v.position.x += shift.x, v.position.y += shift.y;
                    mesh->indices = chunk.indices;
                    // Needed just for a mesh that was empty until now: a parallax shift changes x
                    // and y, not z.
                    if (!chunk.shown) graphics.MarkMeshBatchUnsorted(chunk.mesh);
                    chunk.shown = true;
                    changed = true;
                } else if (!inView && chunk.shown) {
                    mesh->vertices.clear();
                    mesh->indices.clear();
                    chunk.shown = false;
                    changed = true;
                }
                // Marked at most once per chunk however many cells changed, and not at all when
                // the camera moves over chunks that stay as they were.
                if (changed) graphics.MarkMeshBatchNotBuilt(chunk.mesh);
            }
        }
    }
}

// Drops the instances and nothing more; destroying entities and emptying meshes is Release's part.
// Pointers from MapOf and EntitiesOf end here.
void TilemapSystem::Exit() {
    instances.clear();
}

// Rebuilds each map that was read from `path`, compared as exact text with the names kept in
// Build. The map starts again from its files, so changes made with SetTile are lost. Returns
// whether any map uses the file.
bool TilemapSystem::ReloadFile(const std::string& path) {
    bool used = false;
    for (auto& [entity, instance] : instances) {
        if (std::find(instance->files.begin(), instance->files.end(), path) == instance->files.end())
            continue;
        used = true;
        // Must come before Build, which counts the free entities and makes new colliders in the
        // same places.
        Release(*instance);
        auto fresh = std::make_unique<Instance>();
        Build(entity, *fresh);
        // Replaces the value and not the map's entry, so the loop over instances stays valid.
        instance = std::move(fresh);
        Log(LogLevel::Info, "Tilemap", "Reloaded ", instance->path, " (", path, " changed)");
    }
    return used;
}

namespace {

// Full names win over plain ones. With layers "cave/ground" and "ground", the name "ground" finds
// the second, although the first comes earlier and has the same plain name. Among equals the
// earliest layer is taken; the result is null when none matches.
TileLayer* LayerNamed(std::vector<TileLayer>& layers, const std::string& name) {
    for (TileLayer& layer : layers)
        if (layer.name == name) return &layer;
    for (TileLayer& layer : layers)
        if (layer.plainName == name) return &layer;
    return nullptr;
}

} // namespace

// The cell's id with its flip bits, as stored. 0 means no tile, but also an unknown entity or
// layer, or a cell in no chunk.
std::uint32_t TilemapSystem::GetTile(Entity entity, const std::string& layerName, int x, int y) const {
    const Instance* m = Find(entity);
    if (!m) return 0;
    // The cast lets this share LayerNamed with SetTile; nothing is written through it.
    TileLayer* layer = LayerNamed(const_cast<Instance*>(m)->layers, layerName);
    if (!layer) return 0;
    const auto it = layer->chunks.find({FloorDiv(x, N), FloorDiv(y, N)});
    if (it == layer->chunks.end()) return 0;
    return it->second
        .gids[static_cast<std::size_t>((y - it->first.second * N) * N + (x - it->first.first * N))];
}

// Puts a tile, flip bits included, in a cell; 0 clears it. The cell may lie outside the map's
// saved size, as chunks are made on demand. False means that nothing changed: the entity, the
// layer or the tile's tileset was not found.
bool TilemapSystem::SetTile(Entity entity, const std::string& layerName, int x, int y, std::uint32_t tileId) {
    Instance* m = Find(entity);
    if (!m) return false;
    TileLayer* layer = LayerNamed(m->layers, layerName);
    if (!layer) return false;
    if (TileIdOf(tileId) != 0 && !m->map.TilesetOf(TileIdOf(tileId))) return false;
    const std::pair<int, int> key{FloorDiv(x, N), FloorDiv(y, N)};
    auto it = layer->chunks.find(key);
    if (it == layer->chunks.end()) {
        // Clearing a cell where there is no chunk is already done, so no chunk is made for it.
        if (TileIdOf(tileId) == 0) return true;
        RenderChunk& chunk = layer->chunks[key];
        chunk.cx = key.first, chunk.cy = key.second;
        // The new chunk starts with an empty mesh and shown false, and Update fills it once it is
        // in view, like those made in Build.
        if (layer->drawn) {
            chunk.mesh = graphics.CreateQuad(layer->batch);
            if (Mesh* mesh = graphics.FindMesh(chunk.mesh))
                mesh->vertices.clear(), mesh->indices.clear(), mesh->localPositions.clear();
        }
        it = layer->chunks.find(key);
    }
    RenderChunk& chunk = it->second;
    chunk.gids[static_cast<std::size_t>((y - key.second * N) * N + (x - key.first * N))] = tileId;
    BuildChunkGeometry(*m, *layer, chunk, clockMs);
    // A chunk out of view needs nothing here: Update copies the new vertices when it is shown.
    if (Mesh* mesh = graphics.FindMesh(chunk.mesh); mesh && chunk.shown) {
        mesh->vertices = chunk.vertices;
        for (Vertex& v : mesh->vertices)
            v.position.x += layer->shift.x, v.position.y += layer->shift.y;
        mesh->indices = chunk.indices;
        graphics.MarkMeshBatchNotBuilt(chunk.mesh);
    }

    // Collision: the layer's rectangles merged again; its colliders remade when they changed.
    const std::vector<CellRect> oldSolid = layer->solidRects, oldTriggers = layer->triggerRects;
    MergeLayer(m->map, *layer);
    // The common case, such as exchanging one solid tile for another: the rectangles are equal,
    // and the bodies stay untouched.
    if (layer->solidRects == oldSolid && layer->triggerRects == oldTriggers) return true;
    // Taken out of made.colliders as well, or Release would later destroy an entity that is
    // already gone and whose id may belong to another by then.
    for (Entity e : layer->colliders) {
        coordinator.DestroyEntity(e);
        std::erase(m->made.colliders, e);
    }
    layer->colliders.clear();
    for (const auto* rects : {&layer->solidRects, &layer->triggerRects})
        for (const CellRect& r : *rects) {
            // The same conversion as in Build. Cells x 2 to 4 of row 1, at 16 pixels, scale 2 and
            // origin 0, give left 64, right 160, top -32 and bottom -64.
            const float left =
                m->origin.x + (static_cast<float>(r.x * m->map.tileWidth) + layer->offsetX) * m->scale;
            const float right =
                m->origin.x +
                (static_cast<float>((r.x + r.width) * m->map.tileWidth) + layer->offsetX) * m->scale;
            const float top =
                m->origin.y - (static_cast<float>(r.y * m->map.tileHeight) + layer->offsetY) * m->scale;
            const float bottom =
                m->origin.y -
                (static_cast<float>((r.y + r.height) * m->map.tileHeight) + layer->offsetY) * m->scale;
            const Entity e = coordinator.CreateEntity();
            if (e == NoEntity) {
                Log(LogLevel::Error, "Tilemap", m->path, ", layer \"", layer->name,
                    "\": no entity is free for a changed tile's collider. Raise \"Max Entities\" in "
                    "application.config");
                // True because the tile itself has been set; the rectangles from this one on have
                // no collider.
                return true;
            }
            coordinator.GetComponent<Name>(e).name = m->entityName + " " + layer->name + " collider";
            Transform& t = coordinator.GetComponent<Transform>(e);
            t.position = {(left + right) / 2, (top + bottom) / 2, 0};
            t.scale = {right - left, top - bottom, 1};
            AABBCollider2D box;
            box.min = {left, bottom}, box.max = {right, top}, box.size = {right - left, top - bottom};
            box.isTrigger = rects == &layer->triggerRects;
            InitColliderMeasures(box, t.position);
            Rigidbody2D body;
            body.pos = body.prevPos = {t.position.x, t.position.y};
            body.mass = 1, body.gravity = 0, body.isStatic = true;
            AddBaseForces(body);
            coordinator.AddComponent(e, std::move(box));
            coordinator.AddComponent(e, std::move(body));
            coordinator.SetLayer(e, m->collisionLayer);
            layer->colliders.push_back(e);
            m->made.colliders.push_back(e);
        }
    return true;
}

// The cell of the map's own grid under a world point, without any layer's offset or parallax. The
// result may lie outside the map. False, with `cell` untouched, when there is no map to ask.
bool TilemapSystem::WorldToCell(Entity entity, vec2 world, CellPosition& cell) const {
    const Instance* m = Find(entity);
    if (!m || m->map.tileWidth <= 0) return false;
    // Rounded down, so points left of or above the map get negative cells and not 0. At 16 pixels,
    // scale 1 and origin 0, the point (-1, -20) is in cell (-1, 1).
    cell.x = static_cast<int>(
        std::floor((world.x - m->origin.x) / m->scale / static_cast<float>(m->map.tileWidth)));
    cell.y = static_cast<int>(
        std::floor((m->origin.y - world.y) / m->scale / static_cast<float>(m->map.tileHeight)));
    return true;
}

// The centre of the cell, hence the added half: with the same numbers, cell (1, 1) gives (24,
// -24), which WorldToCell turns back into (1, 1).
bool TilemapSystem::CellToWorld(Entity entity, CellPosition cell, vec2& world) const {
    const Instance* m = Find(entity);
    if (!m || m->map.tileWidth <= 0) return false;
    world = {
        m->origin.x + (static_cast<float>(cell.x) + 0.5f) * static_cast<float>(m->map.tileWidth) * m->scale,
        m->origin.y - (static_cast<float>(cell.y) + 0.5f) * static_cast<float>(m->map.tileHeight) * m->scale};
    return true;
}

bool TilemapSystem::MapProperty(Entity entity, const std::string& name, std::string& value) const {
    const Instance* m = Find(entity);
    // Qualified because inside the class the plain name means this method, not the struct.
    const vesk::MapProperty* p = m ? FindProperty(m->map.properties, name) : nullptr;
    // `value` keeps what it held when the property is missing, so a caller can put its default
    // there first.
    if (p) value = p->value;
    return p != nullptr;
}

bool TilemapSystem::TileProperty(Entity entity, std::uint32_t tileId, const std::string& name,
                                 std::string& value) const {
    const Instance* m = Find(entity);
    if (!m) return false;
    // The flip bits are cleared, so an id from GetTile can be passed as it is.
    const std::uint32_t id = TileIdOf(tileId);
    const Tileset* t = m->map.TilesetOf(id);
    const TileInfo* info = t ? t->Find(id - t->firstGid) : nullptr;
    const vesk::MapProperty* p = info ? FindProperty(info->properties, name) : nullptr;
    if (p) value = p->value;
    return p != nullptr;
}

} // namespace vesk
