#pragma once
// The record of an entity that shows a Tiled map: the map's UUID, its scale and the physics layer
// of the colliders made from its tiles. The entity's transform places the map's top-left corner.
#include <cstdint>
#include <string>

namespace vesk {

struct Tilemap {
    std::string map;                  // UUID of the .tmx or .tmj file
    float scale = 1;                  // engine units per map pixel
    std::uint8_t collisionLayer = 16; // physics layer of the tile colliders; 16 collides with every layer
};

} // namespace vesk
