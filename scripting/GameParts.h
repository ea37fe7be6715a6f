#pragma once
// The parts of the running game that script calls act on. The game context makes one over its own
// parts and installs it at start-up (ScriptHost::InstallGame): the process's only pointer to the
// running game, read at the Mono boundary (the internal calls) and by the window callbacks that
// carry no user pointer.
#include "scene/ScriptFieldTable.h"

namespace vesk {

struct RunState;
class FMODWrapper;
struct AssetRegistry;
class InputManager;
struct LayerTable;
class Coordinator;
struct EngineSystems;
class GraphicsManager;
class SceneManager;

struct GameParts {
    RunState& run;
    FMODWrapper& audio;
    AssetRegistry& assets;
    InputManager& input;
    LayerTable& layers;
    Coordinator& coordinator;
    EngineSystems& systems;
    GraphicsManager& graphics;
    SceneManager& scenes;
    StoredFieldValues& fieldValues;
};

} // namespace vesk
