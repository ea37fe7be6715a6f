#pragma once
// What a running game shares: its run state, sound wrapper, asset registry, input state, layer
// table, the coordinator, the systems, the script field values the scene files preset, the
// graphics manager and the scene manager. The application makes one; a test makes a fresh one
// instead of resetting anything. Each part reaches the others it needs by reference; the script
// calls reach them through `parts`, installed while the context lives (the context made last that
// still lives is the running one).
#include <optional>
#include <string>

#include "assets/AssetManager.h"
#include "audio/FMODWrapper.h"
#include "ecs/Coordinator.h"
#include "input/InputManager.h"
#include "physics/LayerTable.h"
#include "render/GraphicsManager.h"
#include "scene/EngineSystems.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scene/ScriptFieldTable.h"
#include "scripting/GameParts.h"

namespace vesk {

class GameContext {
public:
    // Everything fresh, the systems made and wired; the context becomes the running game.
    GameContext();
    // The running game is again the one that was before.
    ~GameContext();
    GameContext(const GameContext&) = delete;
    GameContext& operator=(const GameContext&) = delete;

    RunState run;
    // Before the asset registry, so cached clips release their sounds while the sound system lives.
    FMODWrapper audio;
    AssetRegistry assets;
    InputManager input;
    LayerTable layers;
    Coordinator coordinator;
    // Made by RegisterEngineSystems; after the coordinator, so they go before its storage does.
    EngineSystems systems;
    StoredFieldValues fieldValues; // script field values preset by the scene files
    GraphicsManager graphics{coordinator, assets};
    SceneManager scenes{coordinator, graphics, layers, run, fieldValues};
    // What the script calls act on: all of the above, installed while this context lives.
    GameParts parts{run, audio, assets, input, layers, coordinator, systems, graphics, scenes, fieldValues};
    // Where scene files load into.
    SceneStore Store() { return scenes.Store(); }

private:
    GameParts* previous; // the running game before this one
};

// The systems in their registration order, made over `game`'s parts and wired to each other.
void RegisterEngineSystems(GameContext& game);

// Chooses the contact solver of `game`'s physics from the game's "Physics Solver" setting (unset when
// the configuration has no such key): "Stable" or "Documented". Unset keeps "Documented", and so does
// any other value, with a warning on the standard error stream that names it.
void ConfigurePhysicsSolver(GameContext& game, const std::optional<std::string>& setting);
// Sets how many entities may exist at once from the game's "Max Entities" (unset: 2000). A value that is
// no whole number of at least 1 is a warning and 2000; one beyond the ids a picking image can encode
// (16777215) is an error and that many.
void ConfigureEntityLimit(GameContext& game, const std::optional<std::string>& setting);

} // namespace vesk
