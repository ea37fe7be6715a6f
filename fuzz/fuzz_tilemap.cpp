// The Tiled map reader over any text. A tileset file the map names reads as the same bytes, so an
// input that is a tileset is read as one too; nothing is read from disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzQuiet.h"
#include "tilemap/TiledMap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::SilenceStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const vesk::MapFileSource sameBytes = [&](const std::string&, std::string& out) {
        out = text;
        return true;
    };
    vesk::TiledMap map;
    std::string error;
    if (vesk::ReadTiledMapText(text, "fuzz.tmx", map, error, sameBytes)) {
        // What the engine does with a read map: find each tile's tileset and its source rectangle.
        for (const vesk::MapLayer& layer : map.layers)
            for (const vesk::TileChunk& chunk : layer.chunks)
                for (std::uint32_t gid : chunk.gids)
                    if (const vesk::Tileset* t = map.TilesetOf(vesk::TileIdOf(gid)))
                        (void)t->SourceRect(vesk::TileIdOf(gid) - t->firstGid);
    }
    return 0;
}
