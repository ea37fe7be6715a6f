#include "app/engine/GameContext.h"

#include <string>
#include <string_view>

#include "audio/AudioSystem.h"
#include "ecs/transform/TransformSystem.h"
#include "physics/PhysicsSystem.h"
#include "platform/Log.h"
#include "platform/NearestName.h"
#include "render/AnimationSystem.h"
#include "render/CameraSystem.h"
#include "render/RenderSystem.h"
#include "render/UISystem.h"
#include "scripting/ScriptHost.h"
#include "statemachine/StateMachineSystem.h"
#include "video/VideoPlayerSystem.h"

namespace vesk {

GameContext::GameContext()
    : previous{Installed<RunState>::Exchange(&run),
               Installed<FMODWrapper>::Exchange(&audio),
               Installed<AssetRegistry>::Exchange(&assets),
               Installed<InputManager>::Exchange(&input),
               Installed<LayerTable>::Exchange(&layers),
               Installed<Coordinator>::Exchange(&coordinator),
               Installed<GraphicsManager>::Exchange(&graphics),
               Installed<SceneManager>::Exchange(&scenes),
               Installed<StoredFieldValues>::Exchange(&fieldValues)} {
    RegisterEngineSystems(*this);
}

GameContext::~GameContext() {
    // The states made by name act on the machines of the game that runs again.
    if (previous.coordinator && previous.coordinator->stateMachineSystem)
        RegisterBuiltInStates(previous.coordinator->stateMachineSystem);
    Installed<StoredFieldValues>::Exchange(previous.fieldValues);
    Installed<SceneManager>::Exchange(previous.scenes);
    Installed<GraphicsManager>::Exchange(previous.graphics);
    Installed<Coordinator>::Exchange(previous.coordinator);
    Installed<LayerTable>::Exchange(previous.layers);
    Installed<InputManager>::Exchange(previous.input);
    Installed<AssetRegistry>::Exchange(previous.assets);
    Installed<FMODWrapper>::Exchange(previous.audio);
    Installed<RunState>::Exchange(previous.run);
}

void RegisterEngineSystems(GameContext& game) {
    Coordinator& c = game.coordinator;
    c.transformSystem = c.RegisterSystem<TransformSystem>(c.SignatureOf<Transform>(), c);
    c.renderSystem = c.RegisterSystem<RenderSystem>(c.SignatureOf<Renderer>(), c, game.graphics, game.input);
    c.physicsSystem =
        c.RegisterSystem<PhysicsSystem>(c.SignatureOf<AABBCollider2D, Rigidbody2D>(), c, game.layers);
    c.animationSystem = c.RegisterSystem<AnimationSystem>(c.SignatureOf<Renderer, Animation>(), c, game.graphics);
    c.uiSystem = c.RegisterSystem<UISystem>(c.SignatureOf<UI>(), c, game.graphics);
    c.audioSystem = c.RegisterSystem<AudioSystem>(c.SignatureOf<AudioSource>(), c, game.audio);
    c.cameraSystem = c.RegisterSystem<CameraSystem>(c.SignatureOf<Camera, Transform>(), c, game.graphics);
    c.videoPlayerSystem = c.RegisterSystem<VideoPlayerSystem>(c.SignatureOf<VideoPlayer>(), c, game.graphics);
    c.stateMachineSystem = c.RegisterSystem<StateMachineSystem>(c.SignatureOf<StateMachineComponent>(), c, game.input);

    GraphicsManager& graphics = game.graphics;
    InputManager& input = game.input;
    c.transformSystem->meshDepthChanged = [&graphics](std::uint64_t meshId) {
        graphics.MarkMeshBatchUnsorted(MeshId{meshId});
    };
    c.physicsSystem->keyPressedSource = [&input](int key) { return input.IsKeyPressed(key); };
    c.renderSystem->loading = &game.scenes;
    c.uiSystem->loading = &game.scenes;
    // The states scripts add by name act on this game's machines.
    RegisterBuiltInStates(c.stateMachineSystem);
    game.scenes.scripts = &ScriptHostSceneScripts();
}

void ConfigurePhysicsSolver(GameContext& game, const std::optional<std::string>& setting) {
    PhysicsSolver solver = PhysicsSolver::Documented;
    if (setting) {
        if (const std::optional<PhysicsSolver> named = PhysicsSolverNamed(*setting)) {
            solver = *named;
        } else {
            static constexpr std::string_view known[] = {"Stable", "Documented"};
            std::string hint;
            if (const auto nearest = NearestNames(*setting, known); !nearest.empty())
                hint = " (did you mean \"" + nearest.front() + "\"?)";
            Log(LogLevel::Warning, "Application", "the configuration's \"Physics Solver\" is \"", *setting,
                "\", which names no contact solver", hint,
                "; using \"Documented\". The solvers are \"Stable\" and \"Documented\".");
        }
    }
    game.coordinator.physicsSystem->SetSolver(solver);
}

} // namespace vesk
