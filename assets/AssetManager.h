#pragma once
// Asset identifiers, meta files, the identifier-to-path table and the per-type caches.
// Everything is addressed by UUID text; the meta file beside an asset keeps its UUID stable across runs.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "assets/IAsset.h"

namespace vesk {

class Texture;
class Shader;
class Font;
struct TextureArrays;

template <typename T> using AssetCache = std::unordered_map<std::string, std::shared_ptr<T>>;

// A running game's asset registry: the UUID-to-path table and one cache per asset kind.
struct AssetRegistry {
    std::unordered_map<std::string, std::string> paths; // "../Assets/..." as the walk produced it
    AssetCache<Texture> textures;
    AssetCache<Shader> shaders;
    std::unordered_map<std::string, std::string> shaderBasePaths; // the program's UUID -> its base path
    AssetCache<Font> fonts;
    AssetCache<IAsset> audioClips; // AudioClip objects, made and read by the audio module
    AssetCache<IAsset> videoClips; // VideoClip objects, made and read by the video module
    // Where loaded images, glyph atlases and video frames go: the graphics manager's slots (null
    // before there is one, when those loads fail).
    TextureArrays* textureArrays = nullptr;
};

class AssetManager {
public:
    // Start-up walk of the asset root: writes missing meta files and fills the UUID-to-path table.
    static void ScanAssets(AssetRegistry& assets, const std::string& root);
    // Second walk (graphics start-up): makes sure every .png, .jpg and .mpg file has a meta file.
    static void EnsureGraphicsMetaFiles(const std::string& root);

    static bool MetaFileExists(const std::string& assetPath);
    // Writes "UUID: <new uuid>\n" into the asset's meta file unless the meta file exists.
    static void CreateMetaFile(const std::string& assetPath);
    // UUID from the asset's meta file; empty when there is no meta file or no UUID line.
    static std::string ReadUUIDFromMeta(const std::string& assetPath);
    // The same, given the meta file's own path.
    static std::string ReadUUIDFromMetaPath(const std::string& metaPath);
    // The same, given the meta file's text: the rest of the first line holding "UUID:" after ": ".
    static std::string UUIDFromMetaText(std::string_view text);
    // "<ms since epoch>-<mt19937-64 draw>-<fnv1a64 of path>", lowercase hex without fill.
    static std::string GenerateUUID(const std::string& assetPath);

    // Cached asset of `assets`, else loaded; an empty handle means "not available".
    static std::shared_ptr<Texture> GetTexture(AssetRegistry& assets, const std::string& uuid);
    static std::shared_ptr<Font> GetFont(AssetRegistry& assets, const std::string& uuid);

    // Load and cache; an empty handle when the UUID is already cached, unknown, or fails to load.
    static std::shared_ptr<Texture> LoadTexture(AssetRegistry& assets, const std::string& uuid);
    static std::shared_ptr<Font> LoadFont(AssetRegistry& assets, const std::string& uuid);

    // The same for an asset kind T of a higher module kept in a cache of `Base` records of `assets`;
    // a new T is made from `made`.
    template <typename T, typename Base, typename... Made>
    static std::shared_ptr<T> Get(AssetRegistry& assets, AssetCache<Base>& cache, const std::string& uuid, Made&&... made) {
        if (auto it = cache.find(uuid); it != cache.end()) return std::static_pointer_cast<T>(it->second);
        return Load<T>(assets, cache, uuid, std::forward<Made>(made)...);
    }
    template <typename T, typename Base, typename... Made>
    static std::shared_ptr<T> Load(AssetRegistry& assets, AssetCache<Base>& cache, const std::string& uuid, Made&&... made) {
        if (cache.contains(uuid)) return {};
        auto asset = std::make_shared<T>(std::forward<Made>(made)...);
        const std::string path = assets.paths[uuid];
        if (path.empty()) return {};
        if (!asset->LoadFromFile(path)) {
            ReportLoadFailure(path);
            return {};
        }
        cache[uuid] = asset;
        return asset;
    }
    // "[AssetManager] Failed to load: " and the path, on standard output.
    static void ReportLoadFailure(const std::string& path);

    // Shader program for a base path such as "Shaders/default", cached by the UUID of "<base>.meta".
    static std::shared_ptr<Shader> GetShader(AssetRegistry& assets, const std::string& basePath);

    // An empty texture stored in the texture cache under `name` (replacing one of that name).
    static std::shared_ptr<Texture> RegisterRenderTargetTexture(AssetRegistry& assets, const std::string& name);

    // Empties the texture, video clip, audio clip and font caches (not shaders, not the path table).
    static void ClearAssetCaches(AssetRegistry& assets);
};

} // namespace vesk
