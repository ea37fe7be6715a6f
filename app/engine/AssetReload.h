#pragma once
// Saved asset files brought into the running game: images re-uploaded under their UUID, sounds
// replaced for the next play, the running scene started again from its saved file. A file that
// does not load leaves the old asset in use; a new file gets its meta file, as at start-up.
#include <string>
#include <vector>

namespace vesk {

struct AssetRegistry;
class Coordinator;
class FMODWrapper;
class GraphicsManager;
class SceneManager;
struct EngineSystems;

struct AssetReloadParts {
    AssetRegistry& assets;
    const FMODWrapper& audio;
    Coordinator& coordinator;
    GraphicsManager& graphics;
    SceneManager& scenes;
    EngineSystems& systems;
};

// The folders watched for saved assets: the asset root and the shader programs' folder.
inline constexpr const char* AssetRoot = "../Assets";
inline constexpr const char* ShaderRoot = "Shaders";

// `files` are paths under those roots as the asset walk names them ("../Assets/hero.png",
// "Shaders/default.frag"); a root followed by "/." means anything below it may have changed
// (every loaded image and sound, or every program, is read again).
void ReloadSavedAssets(const AssetReloadParts& game, const std::vector<std::string>& files);

} // namespace vesk
