#pragma once
// Shows the entities' Tiled maps: each visible tile layer is drawn as chunks of batched quads in its
// sorting layer at its z, chunks outside the camera left out of the batch and animated tiles
// advancing; solid tiles become merged static colliders and the objects of object layers entities.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/System.h"
#include "platform/Math.h"
#include "render/Mesh.h"
#include "tilemap/TiledMap.h"

namespace vesk {

class Coordinator;
class GraphicsManager;
struct AssetRegistry;

// Cells of a layer, as a script names them: x to the right, y down, from the map's top-left cell.
struct CellPosition {
    int x = 0, y = 0;
};

class TilemapSystem : public System {
public:
    // Render chunks are square groups of this many cells on a side.
    static constexpr int ChunkCells = 32;

    // `assets` turns the component's UUID into the map's file and loads the tilesets' images.
    TilemapSystem(Coordinator& coordinator, GraphicsManager& graphics, AssetRegistry& assets);
    ~TilemapSystem();

    // Scene start, after the render start made the batches: reads every entity's map, makes its
    // chunk meshes, its colliders and its objects' entities.
    void Init();
    // Each frame before the render update: chunks in and out of the camera's view, animation frames,
    // parallax.
    void Update(double seconds);
    // Scene exit: the maps are forgotten (their meshes and entities go with the scene).
    void Exit();
    // Reads the map of every entity whose map, or one of its tilesets, is the file at `path` again:
    // tiles, collision and objects. True when some map used it.
    bool ReloadFile(const std::string& path);

    // The scripts' calls. A layer is named by its name in Tiled (in a group: "group/layer").
    // GetTile: the global tile id with its flip bits, 0 for an empty cell or an unknown layer.
    std::uint32_t GetTile(Entity entity, const std::string& layer, int x, int y) const;
    // Replaces a cell's tile (0 empties it): its chunk is drawn again and the layer's colliders
    // are merged again. False for an unknown entity, layer, or a tile id no tileset has.
    bool SetTile(Entity entity, const std::string& layer, int x, int y, std::uint32_t tileId);
    // The cell under a world point, and the world point of a cell's centre (of the map's grid,
    // layer offsets aside). False for an entity without a read map.
    bool WorldToCell(Entity entity, vec2 world, CellPosition& cell) const;
    bool CellToWorld(Entity entity, CellPosition cell, vec2& world) const;
    // A custom property of the map, or of the tile with a global id (flags ignored); false when it
    // has none of that name.
    bool MapProperty(Entity entity, const std::string& name, std::string& value) const;
    bool TileProperty(Entity entity, std::uint32_t tileId, const std::string& name, std::string& value) const;

    // The entities made for a map: its merged tile colliders and its objects.
    struct MadeEntities {
        std::vector<Entity> colliders;
        std::vector<Entity> objects;
    };
    const MadeEntities* EntitiesOf(Entity entity) const;
    // The map an entity shows, or null.
    const TiledMap* MapOf(Entity entity) const;
    // The entities still free for a map: by default what the entity store has left. The game may
    // set it from its own limit.
    std::function<std::uint32_t()> freeEntities;
    // Makes an object whose class names a prefab: true when `className` is a prefab's UUID or its
    // path below Assets/ and the prefab was placed at `position` with `properties` as its scripts'
    // parameters; `known` lists the prefabs for "did you mean". Unset: no class names a prefab.
    struct PrefabRequest {
        std::string className;
        vec3 position{0, 0, 0};
        const MapProperties* properties = nullptr;
    };
    std::function<bool(const PrefabRequest& request, Entity& made)> instantiatePrefab;
    std::function<std::vector<std::string>()> knownPrefabs;

    struct Instance; // one entity's map as drawn

private:
    Instance* Find(Entity entity);
    const Instance* Find(Entity entity) const;
    void Build(Entity entity, Instance& instance);
    void Release(Instance& instance);
    // The world rectangle the camera sees (min, max).
    void ViewRect(vec2& min, vec2& max) const;

    Coordinator& coordinator;
    GraphicsManager& graphics;
    AssetRegistry& assets;
    std::map<Entity, std::unique_ptr<Instance>> instances;
    double clockMs = 0;
};

} // namespace vesk
