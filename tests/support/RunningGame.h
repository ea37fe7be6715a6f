#pragma once
// The parts of the game a test runs: those of the game context made last that still lives (the
// test's own, or the program's one of ProcessGame.cpp for tests that share a GL window or the script
// runtime across the program).
#include "render/GraphicsManager.h"
#include "scene/SceneLoader.h"
#include "scripting/ScriptHost.h"

inline vesk::GameParts& RunningGame() {
    return *vesk::ScriptHost::RunningGame();
}

// The running game's graphics manager, started (a GL context must be current).
inline vesk::GraphicsManager& StartedGraphics() {
    vesk::GraphicsManager& graphics = RunningGame().graphics;
    graphics.Start();
    return graphics;
}

// Where scene files load into in the running game.
inline vesk::SceneStore RunningStore() {
    vesk::GameParts& game = RunningGame();
    return {game.coordinator, game.layers, game.fieldValues, game.assets};
}
