// Tile-map calls: adapters over the tile-map system. An entity without a Tilemap is reported; one
// whose map did not load answers like an empty map.
#include <mono/metadata/appdomain.h>

#include "ecs/Coordinator.h"
#include "scripting/InternalCallSupport.h"
#include "scripting/ManagedText.h"
#include "tilemap/TilemapRecord.h"
#include "tilemap/TilemapSystem.h"

namespace vesk {

namespace {

TilemapSystem* Maps(Entity entity, const char* call) {
    if (!RequireComponent<Tilemap>(entity, call, "Tilemap")) return nullptr;
    return Game().systems.tilemapSystem.get();
}

std::uint32_t Tilemap_GetTile(Entity entity, MonoString* layer, std::int32_t x, std::int32_t y) {
    TilemapSystem* maps = Maps(entity, "Tilemap_GetTile");
    return maps ? maps->GetTile(entity, ManagedText(layer).Str(), x, y) : 0;
}

MonoBoolean Tilemap_SetTile(Entity entity, MonoString* layer, std::int32_t x, std::int32_t y,
                            std::uint32_t tileId) {
    TilemapSystem* maps = Maps(entity, "Tilemap_SetTile");
    return ToManaged(maps && maps->SetTile(entity, ManagedText(layer).Str(), x, y, tileId));
}

MonoBoolean Tilemap_WorldToCell(Entity entity, vec2 world, vec2* cell) {
    TilemapSystem* maps = Maps(entity, "Tilemap_WorldToCell");
    CellPosition found;
    const bool ok = maps && maps->WorldToCell(entity, world, found);
    if (cell) *cell = ok ? vec2{static_cast<float>(found.x), static_cast<float>(found.y)} : vec2{0, 0};
    return ToManaged(ok);
}

MonoBoolean Tilemap_CellToWorld(Entity entity, std::int32_t x, std::int32_t y, vec2* world) {
    TilemapSystem* maps = Maps(entity, "Tilemap_CellToWorld");
    vec2 found{0, 0};
    const bool ok = maps && maps->CellToWorld(entity, {x, y}, found);
    if (world) *world = found;
    return ToManaged(ok);
}

// A managed string, or null when there is no such property.
MonoObject* ManagedOrNull(bool found, const std::string& value) {
    return found ? reinterpret_cast<MonoObject*>(mono_string_new(mono_domain_get(), value.c_str())) : nullptr;
}

MonoObject* Tilemap_GetMapProperty(Entity entity, MonoString* name) {
    TilemapSystem* maps = Maps(entity, "Tilemap_GetMapProperty");
    std::string value;
    return ManagedOrNull(maps && maps->MapProperty(entity, ManagedText(name).Str(), value), value);
}

MonoObject* Tilemap_GetTileProperty(Entity entity, std::uint32_t tileId, MonoString* name) {
    TilemapSystem* maps = Maps(entity, "Tilemap_GetTileProperty");
    std::string value;
    return ManagedOrNull(maps && maps->TileProperty(entity, tileId, ManagedText(name).Str(), value), value);
}

} // namespace

VESK_DEFINE_CALL_FAMILY(Tilemap)

} // namespace vesk
