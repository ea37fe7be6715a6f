#pragma once
// Saved asset files brought into the running game: images re-uploaded under their UUID, sounds
// replaced for the next play, the running scene started again from its saved file. A file that
// does not load leaves the old asset in use; a new file gets its meta file, as at start-up.
#include <string>
#include <vector>

namespace vesk {

struct AssetRegistry;
class Coordinator;
class GraphicsManager;
class SceneManager;

struct AssetReloadParts {
    AssetRegistry& assets;
    Coordinator& coordinator;
    GraphicsManager& graphics;
    SceneManager& scenes;
};

// `root` is the asset root as the asset walk names it ("../Assets"); `paths` are relative to it,
// "." meaning anything may have changed (every loaded image and sound is read again).
void ReloadSavedAssets(const AssetReloadParts& game, const std::string& root,
                       const std::vector<std::string>& paths);

} // namespace vesk
