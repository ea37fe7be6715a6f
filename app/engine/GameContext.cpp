/*
 * Builds one running game out of the parts GameContext holds. The constructor installs the parts
 * for the script calls, registers the component records, then has RegisterEngineSystems create the
 * systems and connect them to graphics, input, scenes and scripts through pointers and callbacks.
 * Contexts can be nested: each remembers the one it displaced and puts it back when it goes. The
 * two Configure functions turn optional text settings into values for parts that already exist, so
 * they are called after construction.
 */
#include "app/engine/GameContext.h"

#include <cstdlib>

#include <string>
#include <string_view>

#include "audio/AudioSystem.h"
#include "transform/TransformSystem.h"
#include "physics/PhysicsSystem.h"
#include "platform/Log.h"
#include "platform/NearestName.h"
#include "render/AnimationSystem.h"
#include "render/CameraSystem.h"
#include "render/RenderSystem.h"
#include "render/UISystem.h"
#include "scene/EngineRecords.h"
#include "scripting/ScriptHost.h"
#include "statemachine/StateMachineSystem.h"
#include "scripting/ScriptStates.h"
#include "tilemap/TilemapSystem.h"
#include "video/VideoPlayerSystem.h"

namespace vesk {

// previous is the last member declared, so parts and everything it refers to are already
// constructed when InstallGame gets its address. The records come before the systems because each
// system's signature is made from component types.
GameContext::GameContext() : previous(ScriptHost::InstallGame(&parts)) {
    RegisterEngineRecords(coordinator);
    RegisterEngineSystems(*this);
}

GameContext::~GameContext() {
    // The states made by name act on the machines of the game that runs again.
    if (previous && previous->systems.stateMachineSystem) RegisterBuiltInStates(previous->systems.stateMachineSystem);
    // The body runs before any member is destroyed, so the script calls are moved off this game's
    // parts while those still exist.
    ScriptHost::InstallGame(previous);
}

void RegisterEngineSystems(GameContext& game) {
    Coordinator& c = game.coordinator;
    EngineSystems& s = game.systems;
    s.transformSystem = c.RegisterSystem<TransformSystem>(c.SignatureOf<Transform>(), c);
    s.renderSystem = c.RegisterSystem<RenderSystem>(c.SignatureOf<Renderer>(), c, game.graphics, game.input);
    s.physicsSystem =
        c.RegisterSystem<PhysicsSystem>(c.SignatureOf<AABBCollider2D, Rigidbody2D>(), c, game.layers);
    s.animationSystem = c.RegisterSystem<AnimationSystem>(c.SignatureOf<Renderer, Animation>(), c, game.graphics);
    s.uiSystem = c.RegisterSystem<UISystem>(c.SignatureOf<UI>(), c, game.graphics);
    s.audioSystem = c.RegisterSystem<AudioSystem>(c.SignatureOf<AudioSource>(), c, game.audio, game.assets);
    s.cameraSystem = c.RegisterSystem<CameraSystem>(c.SignatureOf<Camera, Transform>(), c, game.graphics);
    s.videoPlayerSystem = c.RegisterSystem<VideoPlayerSystem>(c.SignatureOf<VideoPlayer>(), c, game.graphics);
    s.stateMachineSystem = c.RegisterSystem<StateMachineSystem>(c.SignatureOf<StateMachineComponent>(), c, game.input);
    s.tilemapSystem = c.RegisterSystem<TilemapSystem>(c.SignatureOf<Tilemap, Transform>(), c, game.graphics, game.assets);

    // The callbacks below hold references to parts of this same game, which stay put because a
    // GameContext cannot be copied or moved.
    GraphicsManager& graphics = game.graphics;
    InputManager& input = game.input;
    s.transformSystem->meshDepthChanged = [&graphics](std::uint64_t meshId) {
        graphics.MarkMeshBatchUnsorted(MeshId{meshId});
    };
    // Without a collider, min and max keep the caller's values and the result is false, so the
    // caller must test the result before using them.
    graphics.colliderBox = [&c](Entity entity, vec2& min, vec2& max) {
        const AABBCollider2D* box = c.Find<AABBCollider2D>(entity);
        if (box) min = box->min, max = box->max;
        return box != nullptr;
    };
    s.physicsSystem->keyPressedSource = [&input](int key) { return input.IsKeyPressed(key); };
    s.renderSystem->loading = &game.scenes;
    s.uiSystem->loading = &game.scenes;
    // The states scripts add by name act on this game's machines.
    RegisterBuiltInStates(s.stateMachineSystem);
    // States a scene file names that are not built in are the game assembly's State classes.
    s.stateMachineSystem->scriptStates = &ScriptHostStates();
    // Machines of C# states with C# conditions are stepped in one managed pass.
    s.stateMachineSystem->batch = &ScriptHostMachineBatch();
    game.scenes.systems = &game.systems;
    game.scenes.steps = EngineSceneSteps(game.systems, c, game.graphics);
    game.scenes.scripts = &ScriptHostSceneScripts();
    s.physicsSystem->contactListener = &ScriptHostContactEvents();
}

void ConfigurePhysicsSolver(GameContext& game, const std::optional<std::string>& setting) {
    PhysicsSolver solver = PhysicsSolver::Documented;
    if (setting) {
        // A name that is not recognised leaves solver at the default set above, so SetSolver runs
        // with a valid choice on every path.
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
    game.systems.physicsSystem->SetSolver(solver);
}

void ConfigureEntityLimit(GameContext& game, const std::optional<std::string>& setting) {
    Entity limit = MaxEntities;
    if (setting) {
        char* end = nullptr;
        // strtoll stops at the first character that is no digit, so "12x" leaves end on the x and
        // is refused, as are "0" and "-5" by the lower bound. A number too large for long long
        // comes back as the largest one and so lands in the ceiling branch.
        const long long wanted = std::strtoll(setting->c_str(), &end, 10);
        if (setting->empty() || *end != '\0' || wanted < 1) {
            Log(LogLevel::Warning, "Application", "the configuration's \"Max Entities\" is ", *setting,
                ", not a whole number of at least 1; using ", MaxEntities);
        } else if (wanted > static_cast<long long>(EntityLimitCeiling)) {
            Log(LogLevel::Error, "Application", "the configuration's \"Max Entities\" is ", *setting,
                ", more than the ", EntityLimitCeiling, " entities whose ids the picking image can encode; using ",
                EntityLimitCeiling);
            limit = EntityLimitCeiling;
        } else {
            // The value is now between 1 and EntityLimitCeiling, so the narrowing cast keeps it.
            limit = static_cast<Entity>(wanted);
        }
    }
    game.coordinator.SetEntityLimit(limit);
}

} // namespace vesk
