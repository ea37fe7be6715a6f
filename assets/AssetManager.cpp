/*
 * Gives asset files lasting UUIDs through .meta files beside them and hands out cached assets.
 * ScanAssets walks the asset folder, creates missing meta files and fills the registry's table
 * from UUID to path. Textures and fonts go through the shared Get and Load templates, while
 * GetShader works from a base path and has its own rules for colliding UUIDs. The caches and
 * tables live in the AssetRegistry passed in, while the meta files on disk are common to every
 * registry.
 */
#include "assets/AssetManager.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "assets/Font.h"
#include "assets/Shader.h"
#include "assets/Texture.h"
#include "platform/FileText.h"
#include "platform/Log.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Seeded once, on first use, from one 32-bit draw of the random device.
std::mt19937_64& UuidEngine() {
    static std::mt19937_64 engine(static_cast<std::uint64_t>(std::random_device{}()));
    return engine;
}

std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Appends lowercase hex without leading zeros; 0 gives "0" because the loop runs at least once.
// The digits come out lowest first, so 0x1a3 is gathered as 3, a, 1 and then appended backwards.
void AppendHex(std::string& out, std::uint64_t value) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}

std::string MetaPathOf(const std::string& assetPath) { return assetPath + ".meta"; }

// Collects every entry below `dir`; an unreadable directory is reported and skipped.
void CollectEntries(const fs::path& dir, std::vector<fs::directory_entry>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        Log(LogLevel::Error, "AssetManager", "Cannot read directory: ", dir.string(), " (", ec.message(),
            ")");
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            Log(LogLevel::Error, "AssetManager", "Cannot read directory: ", dir.string(), " (", ec.message(),
                ")");
            return;
        }
        out.push_back(*it);
        std::error_code typeError;
        // Linked directories are not entered, so a link to a parent folder cannot cause endless
        // recursion.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) CollectEntries(it->path(), out);
    }
}

// Calls `visit` with the path text of every regular file below `root` whose extension is one of
// `extensions` (case-sensitive), in sorted path order so that every run walks the same way.
void WalkAssetFiles(const std::string& root, std::initializer_list<const char*> extensions,
                    const std::function<void(const std::string&)>& visit) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        Log(LogLevel::Error, "AssetManager", "Asset folder not found: ", root);
        return;
    }
    // The whole tree is listed before the first visit, because visitors create meta files in the
    // folders being walked.
    std::vector<fs::directory_entry> entries;
    CollectEntries(root, entries);
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : entries) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) continue;
        const std::string extension = entry.path().extension().string();
        if (std::find_if(extensions.begin(), extensions.end(),
                         [&](const char* e) { return extension == e; }) == extensions.end())
            continue;
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) visit(file);
}

} // namespace

void AssetManager::ReportLoadFailure(const std::string& path) {
    LogRaw(LogLevel::Error, "[AssetManager] Failed to load: ", path);
}

void AssetManager::ScanAssets(AssetRegistry& assets, const std::string& root) {
    WalkAssetFiles(root, {".png", ".wav", ".ogg", ".mpg", ".ttf", ".tmx", ".tmj", ".tsx", ".tsj", ".prefab"},
                   [&assets](const std::string& path) {
        if (!MetaFileExists(path)) CreateMetaFile(path);
        // Creating the file can fail without a message, for example in a read-only folder; the
        // UUID is then empty and the asset is skipped below.
        const std::string uuid = ReadUUIDFromMeta(path);
        if (uuid.empty()) {
            Log(LogLevel::Warning, "AssetManager", MetaPathOf(path),
                " holds no \"UUID: \" line; scenes and scripts cannot name ", path);
            return;
        }
        // A new UUID gets an empty path here. Files come in sorted order, so if a.png and b.png
        // share a UUID it ends up naming b.png; scanning the same file again brings no warning.
        std::string& known = assets.paths[uuid];
        if (!known.empty() && known != path)
            Log(LogLevel::Warning, "AssetManager", known, " and ", path, " have the same UUID ", uuid,
                " in their meta files; the UUID names ", path);
        known = path;
    });
}

void AssetManager::EnsureGraphicsMetaFiles(const std::string& root) {
    WalkAssetFiles(root, {".png", ".jpg", ".mpg"}, [](const std::string& path) { CreateMetaFile(path); });
}

bool AssetManager::MetaFileExists(const std::string& assetPath) {
    std::error_code ec;
    return fs::exists(MetaPathOf(assetPath), ec);
}

void AssetManager::CreateMetaFile(const std::string& assetPath) {
    // An existing file is left as it is, because a new UUID would break the references scenes
    // already hold.
    if (MetaFileExists(assetPath)) return;
    const std::string uuid = GenerateUUID(assetPath);
    std::ofstream meta(MetaPathOf(assetPath), std::ios::binary | std::ios::trunc);
    if (!meta) return;
    meta << "UUID: " << uuid << "\n";
}

std::string AssetManager::ReadUUIDFromMeta(const std::string& assetPath) {
    return ReadUUIDFromMetaPath(MetaPathOf(assetPath));
}

std::string AssetManager::ReadUUIDFromMetaPath(const std::string& metaPath) {
    std::string text;
    if (!ReadWholeFile(metaPath, text)) return {};
    return UUIDFromMetaText(text);
}

// Returns the value of the first line containing "UUID:", or an empty string; later lines are not
// tried even if that value is empty.
std::string AssetManager::UUIDFromMetaText(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() <= 4 || line.find("UUID:") == std::string_view::npos) continue;
        // Skips the colon and the one space after it: in "UUID: 18f-2a" the colon is at 4 and the
        // value starts at 6. A line that ends sooner yields an empty string.
        const std::size_t valueStart = line.find(':') + 2;
        return valueStart < line.size() ? std::string(line.substr(valueStart)) : std::string{};
    }
    return {};
}

// Files handled in the same millisecond still differ by the random number and the hash of the
// path. The three hex parts vary in length, so this is not the standard 8-4-4-4-12 form.
std::string AssetManager::GenerateUUID(const std::string& assetPath) {
    using namespace std::chrono;
    const std::int64_t millis = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string uuid;
    AppendHex(uuid, static_cast<std::uint64_t>(millis));
    uuid.push_back('-');
    AppendHex(uuid, UuidEngine()());
    uuid.push_back('-');
    AppendHex(uuid, Fnv1a64(assetPath));
    return uuid;
}

std::shared_ptr<Texture> AssetManager::GetTexture(AssetRegistry& assets, const std::string& uuid) {
    std::shared_ptr<Texture> texture = Get<Texture>(assets, assets.textures, uuid, assets.textureArrays);
    // The hook is taken out of the texture before it is called, so it runs once even if it looks
    // up the same texture again.
    if (texture && texture->onFirstLookup) std::exchange(texture->onFirstLookup, nullptr)(*texture);
    return texture;
}
std::shared_ptr<Font> AssetManager::GetFont(AssetRegistry& assets, const std::string& uuid) {
    return Get<Font>(assets, assets.fonts, uuid, assets.textureArrays);
}
std::shared_ptr<Texture> AssetManager::LoadTexture(AssetRegistry& assets, const std::string& uuid) {
    return Load<Texture>(assets, assets.textures, uuid, assets.textureArrays);
}
std::shared_ptr<Font> AssetManager::LoadFont(AssetRegistry& assets, const std::string& uuid) {
    return Load<Font>(assets, assets.fonts, uuid, assets.textureArrays);
}

std::shared_ptr<Shader> AssetManager::GetShader(AssetRegistry& assets, const std::string& basePath) {
    if (!MetaFileExists(basePath)) CreateMetaFile(basePath);
    // A meta file without a UUID line (or one that could not be written) must not make two programs
    // share the empty key: such a program is cached under its base path instead.
    std::string uuid = ReadUUIDFromMeta(basePath);
    if (uuid.empty()) uuid = "path:" + basePath;
    // Two programs whose meta files give the same UUID are still two programs: the second is cached
    // under its own base path.
    std::string& owner = assets.shaderBasePaths[uuid];
    // The first program to claim a UUID keeps it. If a and b both carry 7, a is cached under 7 and
    // b under "path:b".
    if (owner.empty()) owner = basePath;
    if (owner != basePath) {
        if (assets.shaderBasePaths.emplace("path:" + basePath, basePath).second)
            Log(LogLevel::Warning, "AssetManager", owner, ".meta and ", basePath, ".meta have the same UUID ",
                uuid, "; each program is kept apart");
        uuid = "path:" + basePath;
    }
    AssetCache<Shader>& shaders = assets.shaders;
    if (auto it = shaders.find(uuid); it != shaders.end()) return it->second;
    auto shader = std::make_shared<Shader>();
    // A failed program is not cached, so the next call tries to load it again.
    if (!shader->LoadFromFile(basePath)) {
        ReportLoadFailure(basePath);
        return {};
    }
    shaders[uuid] = shader;
    return shader;
}

std::shared_ptr<Texture> AssetManager::RegisterRenderTargetTexture(AssetRegistry& assets, const std::string& name) {
    auto texture = std::make_shared<Texture>(assets.textureArrays);
    // Stored under its name among the textures cached by UUID. A later target of the same name
    // replaces this entry, while holders of the old pointer keep their texture.
    assets.textures[name] = texture;
    return texture;
}

// The shaders and the UUID tables stay, so programs need not be built again and assets can be
// found without another scan. Textures and fonts still held elsewhere live on through their shared
// pointers.
void AssetManager::ClearAssetCaches(AssetRegistry& caches) {
    caches.textures.clear();
    caches.videoClips.clear();
    caches.audioClips.clear();
    caches.fonts.clear();
}

} // namespace vesk
