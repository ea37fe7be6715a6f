#include "app/engine/AssetReload.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include <glad/gl.h>

#include "assets/AssetManager.h"
#include "assets/Font.h"
#include "assets/Shader.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "audio/AudioClip.h"
#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "scene/EngineSystems.h"
#include "scene/SceneManager.h"
#include "tilemap/TilemapSystem.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) &&
           !error;
}

// Tiled maps and tilesets.
bool IsMapFile(const std::string& extension) {
    return extension == ".tmx" || extension == ".tmj" || extension == ".tsx" || extension == ".tsj";
}

// The image's texture takes the new pixels; sprites drawn from it change at the next frame.
void ReloadImage(const AssetReloadParts& game, const std::string& uuid, const std::string& path) {
    auto cached = game.assets.textures.find(uuid);
    if (cached == game.assets.textures.end() || !cached->second) return; // read from the file when first used
    Texture& texture = *cached->second;
    const std::int64_t slot = texture.arrayIndex, layer = texture.layer;
    if (!texture.ReloadFromFile(path)) {
        Log(LogLevel::Error, "HotReload", "Image ", path,
            " could not be reloaded (the reason is above); the old one stays");
        return;
    }
    if (texture.arrayIndex != slot || texture.layer != layer) {
        // Its new size sits in another array: the meshes drawn from it are pointed there.
        std::vector<Entity> drawn;
        game.coordinator.EntitiesWith(game.coordinator.SignatureOf<Renderer>(), drawn);
        for (Entity entity : drawn)
            if (const Renderer* renderer = game.coordinator.Find<Renderer>(entity);
                renderer && renderer->meshCreated && renderer->textureFile == uuid)
                game.graphics.SetMeshTexture(MeshId{renderer->meshId}, uuid);
    }
    Log(LogLevel::Info, "HotReload", "Image ", path, " reloaded");
}

// The next play of the clip plays the new sound.
void ReloadSound(const AssetReloadParts& game, const std::string& uuid, const std::string& path) {
    auto cached = game.assets.audioClips.find(uuid);
    if (cached == game.assets.audioClips.end()) return; // loaded from the file at its next play
    auto fresh = std::make_shared<AudioClip>(&game.audio);
    if (!fresh->LoadFromFile(path) || !fresh->HasSound()) {
        Log(LogLevel::Error, "HotReload", "Sound ", path, " could not be reloaded; the old one stays");
        return;
    }
    cached->second = std::move(fresh);
    Log(LogLevel::Info, "HotReload", "Sound ", path, " reloaded");
}

void ReloadScene(const AssetReloadParts& game, const std::string& path) {
    if (!game.scenes.currentScene || !SameFile(path, game.scenes.currentScenePath))
        return; // read at its next load
    Log(LogLevel::Info, "HotReload", "Scene ", path, " saved: it starts again");
    // Between frames: no scene update is under way that the replacement would have to stop.
    const std::string scene = game.scenes.currentScenePath;
    game.scenes.LoadScene(scene);
    game.scenes.sceneReplaced = false;
}

// A saved stage of a program (or "Shaders/." after lost changes: every program) builds it again; a
// program that does not build keeps the one it had.
void ReloadShaders(const AssetReloadParts& game, const std::string& file) {
    const fs::path saved(file);
    const bool all = saved.filename() == ".";
    if (!all && saved.extension() != ".vert" && saved.extension() != ".frag") return;
    const std::string base = (saved.parent_path() / saved.stem()).string();
    for (const auto& [uuid, shader] : game.assets.shaders) {
        auto owner = game.assets.shaderBasePaths.find(uuid);
        const std::string basePath =
            owner != game.assets.shaderBasePaths.end() ? owner->second : uuid.substr(5);
        if (!shader || (!all && basePath != base)) continue;
        if (shader->LoadFromFile(basePath))
            Log(LogLevel::Info, "HotReload", "Shader ", basePath, " rebuilt");
        else
            Log(LogLevel::Error, "HotReload", "Shader ", basePath,
                " could not be rebuilt (the compiler's message is above); the old program stays");
    }
}

// The font is rendered again into an atlas of its own; the old atlas goes once the new one stands, and
// every text in the font is laid out again at the next frame.
void ReloadFont(const AssetReloadParts& game, const std::string& uuid, const std::string& path) {
    auto cached = game.assets.fonts.find(uuid);
    if (cached == game.assets.fonts.end() || !cached->second)
        return; // rendered from the file when first used
    Font fresh(&game.graphics.textureArrays);
    if (!fresh.LoadFromFile(path)) {
        Log(LogLevel::Error, "HotReload", "Font ", path,
            " could not be reloaded (the reason is above); the old one stays");
        return;
    }
    Font& font = *cached->second;
    if (font.arrayIndex < MaxTextureArrays) {
        TextureArraySlot& old = game.graphics.textureArrays[font.arrayIndex];
        if (old.id) glDeleteTextures(1, &old.id);
        old = TextureArraySlot{};
    }
    font.arrayIndex = fresh.arrayIndex;
    font.glyphs = fresh.glyphs;
    font.atlasWidth = fresh.atlasWidth;
    font.atlasHeight = fresh.atlasHeight;
    std::vector<Entity> texts;
    game.coordinator.EntitiesWith(game.coordinator.SignatureOf<Textbox>(), texts);
    for (Entity entity : texts)
        if (const Textbox* box = game.coordinator.Find<Textbox>(entity); box && box->fontUUID == uuid)
            if (UI* ui = game.coordinator.Find<UI>(entity)) ui->isUpdated = false;
    Log(LogLevel::Info, "HotReload", "Font ", path, " reloaded");
}

bool IsRegisteredAsset(const std::string& extension) {
    return extension == ".png" || extension == ".wav" || extension == ".ogg" || extension == ".mpg" ||
           extension == ".ttf" || extension == ".prefab" || IsMapFile(extension);
}

void ReloadFile(const AssetReloadParts& game, const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return;
    const std::string extension = fs::path(path).extension().string();
    if (extension == ".scene") return ReloadScene(game, path);
    if (!IsRegisteredAsset(extension)) return;
    if (!AssetManager::MetaFileExists(path)) {
        AssetManager::CreateMetaFile(path);
        game.assets.paths[AssetManager::ReadUUIDFromMeta(path)] = path;
        Log(LogLevel::Info, "HotReload", "New asset ", path, ": its meta file is written");
        return;
    }
    const std::string uuid = AssetManager::ReadUUIDFromMeta(path);
    game.assets.paths[uuid] = path;
    if (extension == ".png")
        ReloadImage(game, uuid, path);
    else if (extension == ".wav" || extension == ".ogg")
        ReloadSound(game, uuid, path);
    else if (extension == ".ttf")
        ReloadFont(game, uuid, path);
    else if (IsMapFile(extension) && game.systems.tilemapSystem)
        game.systems.tilemapSystem->ReloadFile(path); // the maps of the running scene that use it
    else if (extension == ".prefab" && game.scenes.prefabs.Forget(path))
        Log(LogLevel::Info, "HotReload", "Prefab ", path,
            " reloaded: the copies made from now on are of the saved file");
}

} // namespace

void ReloadSavedAssets(const AssetReloadParts& game, const std::vector<std::string>& files) {
    const std::string shaderPrefix = std::string(ShaderRoot) + "/";
    for (const std::string& file : files) {
        if (file.rfind(shaderPrefix, 0) == 0) {
            ReloadShaders(game, file);
            continue;
        }
        if (file != std::string(AssetRoot) + "/.") {
            ReloadFile(game, file);
            continue;
        }
        // Changes were lost: every loaded image and sound is read again.
        for (const auto& [uuid, texture] : game.assets.textures)
            if (texture && !texture->filePath.empty()) ReloadImage(game, uuid, texture->filePath);
        std::vector<std::pair<std::string, std::string>> clips;
        for (const auto& [uuid, clip] : game.assets.audioClips)
            if (auto path = game.assets.paths.find(uuid); path != game.assets.paths.end())
                clips.emplace_back(uuid, path->second);
        for (const auto& [uuid, path] : clips)
            ReloadSound(game, uuid, path);
    }
}

} // namespace vesk
