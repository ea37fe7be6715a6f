/*
 * Loads, runs and ends scenes, one current at a time. Load parses the new file, ends the old
 * scene, may show a loading screen, fills the coordinator and lets MainScene::Init run the Start
 * steps; after that MainScene::Update walks the same step table each frame. A change can be asked
 * for from inside a script, a physics step or a load, so requests are run at once, held until the
 * step ends, or left for the next Update. A replaced scene object is kept for the next Update to
 * release, as its own methods may still be on the stack.
 */
#include "scene/SceneManager.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "assets/AssetManager.h"
#include "audio/AudioSystem.h"
#include "ecs/Coordinator.h"
#include "transform/TransformSystem.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
#include "platform/FrameProfiler.h"
#include "platform/Log.h"
#include "render/CameraSystem.h"
#include "render/AnimationSystem.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "render/UISystem.h"
#include "render/RenderTargets.h"
#include "platform/Memory.h"
#include "platform/Window.h"
#include "physics/LayerTable.h"
#include "scene/EntityLifetime.h"
#include "scene/RunState.h"
#include "scene/SceneLoader.h"
#include "statemachine/StateMachineSystem.h"
#include "tilemap/TilemapSystem.h"
#include "video/VideoPlayerSystem.h"

namespace vesk {

namespace {

// The bar's width at progress 1; at progress 0.5 it is 0.34.
constexpr float LoadingBarFullWidth = 0.68f;
// Six phases of four frames make the fade 24 presented frames long.
constexpr int FadeFramesPerPhase = 4;

struct FadeStep {
    vec3 position;
    vec2 size;
    // When false, size is ignored and the element keeps the size it has; the {0, 0} of the first
    // entry is never applied.
    bool setsSize;
};

// The fade element's values before phases 2 ... 6; phase 1 shows it as the loading screen left it.
constexpr FadeStep FadeSteps[] = {
    {{0.3f, 0.5f, 0}, {0, 0}, false},
    {{0, 0, 0}, {1.0f, 0.75f}, true},
    {{0, 0.3f, 0}, {0.75f, 0.75f}, true},
    {{0.03f, 0, 0}, {0.97f, 0.97f}, true},
    {{0, 0, 0}, {1.0f, 1.0f}, true},
};

} // namespace

SceneManager::SceneManager(Coordinator& coordinator, GraphicsManager& graphics, LayerTable& layers, RunState& run,
                           StoredFieldValues& fieldValues)
    : coordinator(coordinator), graphics(graphics), layers(layers), run(run), fieldValues(fieldValues) {}

SceneStore SceneManager::Store() const { return {coordinator, layers, fieldValues, graphics.assets}; }

// Sets the bar to the given share of its full width and presents one whole frame, so that a long
// load keeps showing progress. It does nothing until a scene has been replaced, since the first
// load has no loading screen. Without a bar entity the frame is still drawn.
void SceneManager::DrawLoadingProgress(float progress) {
    if (isFirstLoad) return;
    if (UI* bar = coordinator.Find<UI>(loadingBarEntity)) {
        bar->size.x = progress * LoadingBarFullWidth;
        bar->isUpdated = false;
    }
    systems->uiSystem->Update();
    systems->renderSystem->Update();
    PresentFrame();
}

void SceneManager::AdvanceLoadingProgress() {
    progressCount += 1;
    DrawLoadingProgress(static_cast<float>(progressCount) * progressStep);
}

bool SceneManager::LoadScene(const std::string& path) { return Load(path, false); }

// Returns true only when the file was loadable and its scene was started. False has three causes:
// another load is under way and the request waits in pendingChange; the file is bad and the
// running scene was kept; or it is bad and there was no scene, in which case an empty one starts
// all the same. askedWhileLoading tells the cycle check whether this load continues a chain of
// changes.
bool SceneManager::Load(const std::string& path, bool askedWhileLoading) {
    if (loadUnderWay) {
        Wait(pendingChange, path);
        return false;
    }
    const ProfileScope whole(profiler, "scene load", ProfileCategory::SceneLoad);
    ProfilePhases phases(profiler, ProfileCategory::SceneLoad);
    phases.Next("read scene file");
    // Read before anything ends: a file that cannot be loaded leaves the running scene alone.
    ParsedScene scene(path);
    if (!scene.Loadable() && currentScene) {
        Log(LogLevel::Error, "SceneManager", "Cannot change to the scene ", path, ": ", scene.Problem(),
            "; the current scene keeps running");
        // No change took place, so the chain that the cycle check counts ends here.
        startedInARow.clear();
        return false;
    }
    scene.ReportProblem();

    loadUnderWay = true;
    // A change the old scene asked for goes with it.
    pendingChange = {};
    // The scene ends before the coordinator is emptied, because scripts, tile maps and the
    // renderer still run their exit work on it. sceneReplaced tells the step that asked for this
    // change, further up the stack, that its scene is gone.
    if (currentScene) {
        phases.Next("exit scene");
        sceneReplaced = true;
        run.engineMode = 0;
        ExitScene(*currentScene);
        coordinator.ResetAll();
        ReturnFreeMemoryToSystem(); // the finished scene's memory goes back in one go
        isFirstLoad = false;
    }

    if (!isFirstLoad) {
        phases.Next("loading screen");
        LoadSceneFile(LoadingScreenScenePath, Store());
        // Recorded before the new scene's entities are added, so the set holds just the loading
        // screen's and can be hidden as a whole later.
        for (Entity entity : coordinator.LivingIds()) {
            loadingScreenEntities.insert(entity);
            const Name* name = coordinator.Find<Name>(entity);
            if (!name) continue;
            if (name->name == "Loading Bar")
                loadingBarEntity = entity;
            else if (name->name == "Fade")
                fadeEntity = entity;
        }
        // The loading screen has to be drawable now, so renderer and UI are initialised here and
        // once more by their Start steps, when the scene's own entities exist too.
        systems->renderSystem->Init();
        systems->uiSystem->Init();
        DrawLoadingProgress(0.0f);
        progressSteps = static_cast<std::uint64_t>(std::count_if(
            steps.begin(), steps.end(), [](const SceneStep& step) { return step.stage == SceneStage::Start; }));
        // With the ten Start steps of EngineSceneSteps this is 0.1, so after the third step
        // progress is 0.3 and the bar 0.3 * 0.68 = 0.204 wide.
        progressStep = progressSteps ? 1.0f / static_cast<float>(progressSteps) : 0.0f;
        progressCount = 0;
    }

    isLoading = true;
    // Load may have been called from inside a method of the old scene (RunSteps, a script call),
    // so the object is kept alive here instead of being destroyed by the assignment below.
    if (currentScene) retiredScenes.push_back(std::move(currentScene));
    currentScene = std::make_unique<MainScene>(*this);

    currentScenePath = path;
    phases.Next("load entities");
    scene.LoadInto(Store(), [this](const std::string& prefab, vec2 position) {
        prefabs.Copy(prefab, position, NoEntity, Store());
    });

    phases.Next("start systems");
    currentScene->Init();
    DrawLoadingProgress(1.0f);

    if (!isFirstLoad) {
        phases.Next("fade");
        if (UI* fade = coordinator.Find<UI>(fadeEntity)) {
            coordinator.SetActive(fadeEntity, true);
            systems->uiSystem->SetUIVisible(fadeEntity, true);
            // Phase 5 reads entry 4, the last of FadeSteps; more phases need as many more entries.
            for (int phase = 0; phase < 6; ++phase) {
                if (phase > 0) {
                    const FadeStep& step = FadeSteps[phase - 1];
                    fade->position = step.position;
                    if (step.setsSize) fade->size = step.size;
                }
                for (int frame = 0; frame < FadeFramesPerPhase; ++frame) {
                    fade->isUpdated = false;
                    DrawLoadingProgress(1.0f);
                }
            }
        }
        // Hidden, not destroyed: these entities stay in the coordinator beside the scene's own
        // until the next change resets it.
        for (Entity entity : loadingScreenEntities) {
            coordinator.SetActive(entity, false);
            systems->uiSystem->SetUIVisible(entity, false);
        }
        // Fixed and playing steps run only in mode 1, which the exit above switched off. On a
        // first load this function leaves the mode as it found it.
        run.engineMode = 1;
    }

    isLoading = false;
    systems->renderSystem->RefreshVisibility();
    systems->uiSystem->ShowTextHiddenByLoad();
    loadUnderWay = false;
    ++finishedLoads;
    FollowChangesAskedWhileLoading(path, askedWhileLoading);
    return scene.Loadable();
}

namespace {

// The same file under two spellings ("a/../b.scene" and "b.scene") is the same scene.
bool SameScene(const std::string& a, const std::string& b) {
    // weakly_canonical also takes paths whose last parts do not exist. If it fails, the path is
    // only tidied as text, and symbolic links are not resolved. Equal strings skip the file system
    // altogether.
    const auto key = [](const std::string& path) {
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
        return error ? std::filesystem::path(path).lexically_normal() : canonical;
    };
    return a == b || key(a) == key(b);
}

} // namespace

// Stops scenes that keep sending each other on as they start. startedInARow lists the scenes of an
// unbroken chain, each of which asked for a change during its load. If A asks for B and B for A,
// the list grows to A, B, A, B, A; the third A ends it, so A stays and the waiting change to B is
// dropped. A load that asks for nothing empties the list.
void SceneManager::FollowChangesAskedWhileLoading(const std::string& path, bool askedWhileLoading) {
    if (!pendingChange.waiting) {
        startedInARow.clear();
        return;
    }
    // A load that was not itself asked for during a load begins a new chain.
    if (!askedWhileLoading) startedInARow.clear();
    startedInARow.push_back(path);
    const auto starts = std::count_if(startedInARow.begin(), startedInARow.end(),
                                      [&](const std::string& started) { return SameScene(started, path); });
    if (starts < 3) return;
    // The cycle: from this scene's start before last to this one.
    auto from = startedInARow.end() - 1;
    // This ends within the list, as at least two earlier starts match. For A, B, A, B, A it stops
    // at the middle A, and the message reads A -> B -> A.
    while (!SameScene(*--from, path)) {}
    std::string cycle;
    for (auto at = from; at != startedInARow.end(); ++at)
        cycle += (at == from ? "" : " -> ") + *at;
    Log(LogLevel::Warning, "SceneManager", "Scenes that change on as they start went round a cycle twice (",
        cycle, "): ", path, " keeps running, and its change to ", pendingChange.path, " is not made");
    pendingChange = {};
    startedInARow.clear();
}

// Ends the scene without a successor and destroys its object at once, together with the retired
// ones. It must therefore not be called from inside a scene's step or script, whose caller would
// go on using that object. Waiting changes are dropped even when no scene is current.
void SceneManager::ExitCurrentScene() {
    pendingChange = {};
    heldChange = {};
    startedInARow.clear();
    sceneReplaced = false;
    run.sceneChanged = false;
    if (!currentScene) return;
    ExitScene(*currentScene);
    if (scripts) scripts->EndScene();
    currentScene.reset();
    retiredScenes.clear();
}

// Runs the Start steps in table order, with one advance of the bar after each, then starts the
// scripts and state machines. What a step returns is ignored here, as a change asked for during a
// load only waits.
void MainScene::Init() {
    GraphicsManager& graphics = manager.graphics;
    const WindowSize window = GetWindowSize();
    graphics.SetDefaultCameraPosition({static_cast<float>(window.width) / 2.0f, static_cast<float>(window.height) / 2.0f});
    for (const SceneStep& step : manager.steps) {
        if (step.stage != SceneStage::Start) continue;
        {
            const ProfileScope timed(manager.profiler, step.name, ProfileCategory::SceneLoad);
            step.run(*this, 0.0);
        }
        manager.AdvanceLoadingProgress();
    }

    Coordinator& coordinator = manager.coordinator;
    SceneScripts* scripts = manager.scripts;
    if (scripts) {
        scripts->BeginScene(coordinator, manager.systems->cameraSystem);
        scripts->CreateAllInstances();
    }

    // The scripted entities as the scene starts (a change an OnInit asks for waits for the next frame).
    std::vector<Entity> scripted;
    coordinator.EntitiesWith(coordinator.SignatureOf<ScriptComponent>(), scripted);
    // Instances are made for all listed entities before the first CallInit, so that an init can
    // rely on the others being there. The list is taken beforehand: an entity that an init adds is
    // not initialised by this loop.
    if (scripts)
        for (Entity entity : scripted) scripts->CreateInstanceIfMissing(entity);
    graphics.MarkAllBatchesForRebuild();
    if (scripts)
        for (Entity entity : scripted) scripts->CallInit(entity);
    // The machines of the scene file enter their first state once the scripts have set up.
    if (manager.systems && manager.systems->stateMachineSystem) manager.systems->stateMachineSystem->EnterInitialStates();
    manager.DestroyRequested();
}

// Returns true when the scene was replaced, which makes RunSteps stop. The flags are cleared then,
// so that the new scene is not taken for a replaced one in its first frame.
bool MainScene::UpdateStateMachines(double seconds) {
    const bool replaced = manager.systems->stateMachineSystem->Update(seconds, manager.sceneReplaced);
    if (!replaced) return false;
    manager.sceneReplaced = false;
    manager.run.sceneChanged = false;
    return true;
}

bool MainScene::UpdateScripts(float seconds) {
    SceneScripts* scripts = manager.scripts;
    if (!scripts) return false;
    Coordinator& coordinator = manager.coordinator;
    // The list is a member and outlives a scene change made in the middle of the walk, because
    // Load retires this object instead of deleting it.
    coordinator.EntitiesWith(coordinator.SignatureOf<ScriptComponent>(), walkedEntities);
    const bool replaced = scripts->CallUpdates(walkedEntities, seconds, manager.sceneReplaced);
    manager.sceneReplaced = false;
    manager.run.sceneChanged = false;
    return replaced;
}

// Runs the steps of one stage in table order. True means the scene was replaced, and the caller
// must run nothing more of this frame.
bool MainScene::RunSteps(SceneStage stage, double seconds) {
    SceneManager& scenes = manager;
    for (const SceneStep& step : scenes.steps) {
        if (step.stage != stage) continue;
        const ProfileScope timed(scenes.profiler, step.name);
        if (!step.holdsSceneChanges) {
            if (step.run(*this, seconds)) return true;
            // What the step's scripts or states destroyed goes before the next step, so before the frame is drawn.
            if (stage != SceneStage::Exit) scenes.DestroyRequested();
            continue;
        }
        // Loading in the middle of such a step would take away the entities it is working on, so a
        // request goes to heldChange and is loaded once the step has returned. If that file cannot
        // be loaded, RunHeldSceneChange gives false and the stage goes on with the old scene.
        scenes.holdSceneChanges = true;
        const bool replaced = step.run(*this, seconds);
        scenes.holdSceneChanges = false;
        if (!replaced) scenes.DestroyRequested();
        if (replaced || scenes.RunHeldSceneChange()) {
            // A contact event changed the scene: the new one is loaded.
            scenes.sceneReplaced = false;
            scenes.run.sceneChanged = false;
            return true;
        }
    }
    return false;
}

void MainScene::Update(double frameDeltaTime, double stepDeltaTime, int stepCount) {
    RunState& run = manager.run;
    SceneManager& scenes = manager;
    // No call of a replaced scene runs now (this one is the current scene).
    scenes.ReleaseRetiredScenes();
    // A change asked for while this scene loaded: the new scene is loaded, nothing else of this frame runs.
    if (scenes.RunPendingSceneChange()) {
        scenes.sceneReplaced = false;
        run.sceneChanged = false;
        return;
    }
    // Ids destroyed in earlier frames may be handed out again from now on.
    manager.coordinator.BeginFrame();
    // A step that changed the scene ends the frame: the new scene is loaded already.
    if (run.engineMode == 1) {
        for (int step = 0; step < stepCount; ++step) {
            const ProfileScope timed(scenes.profiler, "fixed step", ProfileCategory::FixedStep);
            if (RunSteps(SceneStage::FixedStep, stepDeltaTime)) return;
        }
        if (RunSteps(SceneStage::PlayingFrame, frameDeltaTime)) return;
    }
    RunSteps(SceneStage::Frame, frameDeltaTime);
}

void SceneManager::DestroyRequested() {
    if (systems && !coordinator.DestroyRequests().empty()) DestroyRequestedEntities(coordinator, *systems, scripts);
}

void SceneManager::ExitScene(IScene& scene) {
    exitingScene = true;
    scene.Exit();
    exitingScene = false;
}

// A request made while the scene ends is dropped; one made in a holding step is kept in
// heldChange. Any other goes to LoadScene, which loads before it returns, or queues the path in
// pendingChange if a load is under way. Callers must expect their scene to be gone afterwards.
void SceneManager::RequestSceneChange(const std::string& path) {
    if (exitingScene) {
        Log(LogLevel::Warning, "SceneManager", "ChangeScene(\"", path,
            "\") while the scene is ending (from OnExit) is ignored");
        return;
    }
    if (holdSceneChanges) {
        Wait(heldChange, path);
        return;
    }
    LoadScene(path);
}

void SceneManager::Wait(WaitingChange& change, const std::string& path) {
    change.path = path; // the last request wins
    change.waiting = true;
}

// Moves the path out and empties the slot before the load, because Load takes its path by
// reference and resets pendingChange itself: given the slot's own string, it would lose the name
// halfway.
bool SceneManager::Take(WaitingChange& change, std::string& path) {
    if (!change.waiting) return false;
    path = std::move(change.path);
    change = {};
    return true;
}

bool SceneManager::RunHeldSceneChange() {
    std::string path;
    return Take(heldChange, path) && Load(path, false);
}

bool SceneManager::RunPendingSceneChange() {
    std::string path;
    return Take(pendingChange, path) && Load(path, true);
}

// The order matters: scripts end while entities and assets are still there, and the asset caches
// are cleared only after the tile maps and the renderer have run their exit steps.
void MainScene::Exit() {
    if (manager.scripts) manager.scripts->EndScene();
    RunSteps(SceneStage::Exit, 0.0);
    AssetManager::ClearAssetCaches(manager.graphics.assets);
    manager.prefabs.Clear();
    // Texture arrays are reset and the 13 render targets ("fbo0" ... "fbo12") made again.
    RebuildRenderTargetsAtSceneExit(manager.graphics.assets, manager.graphics.renderTargets);

    // These ids belong to the scene that ends; if kept, they could later hit entities of the next
    // one.
    manager.loadingScreenEntities.clear();
    manager.loadingBarEntity = NoLoadingScreenEntity;
    manager.fadeEntity = NoLoadingScreenEntity;
}

// Builds the table that Init and RunSteps walk: order within a stage is the order of execution,
// while the order of the stages in the list has no effect. A step returns true if it replaced the
// scene; the form "call, false" runs the call and reports no replacement. The lambdas keep
// pointers and references to the three arguments, which must outlive the table.
SceneSteps EngineSceneSteps(EngineSystems& systems, Coordinator& coordinator, GraphicsManager& graphics) {
    EngineSystems* s = &systems;
    auto physicsStart = [s, &coordinator, &graphics](MainScene&, double) {
        // The physics grid is centred on the camera the frame is seen through.
        s->physicsSystem->cameraSource = [&world = coordinator, &g = graphics] {
            if (world.HasComponent<Camera>(g.mainCamera))
                if (const Transform* t = world.Find<Transform>(g.mainCamera)) return vec2{t->position.x, t->position.y};
            return vec2{g.defaultCamera.eye.x, g.defaultCamera.eye.y};
        };
        for (Entity entity : s->physicsSystem->entities)
            if (Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity)) AddBaseForces(*body);
        return false;
    };
    // The trailing true of the fixed physics step sets holdsSceneChanges; no other step here holds
    // changes back.
    return {
        {SceneStage::Start, "transforms", [s](MainScene&, double) { return s->transformSystem->Init(), false; }},
        {SceneStage::Start, "renderer", [s](MainScene&, double) { return s->renderSystem->Init(), false; }},
        // The maps' chunk meshes need the batches the render start makes; their colliders and
        // objects are entities before physics starts.
        {SceneStage::Start, "tile maps", [s](MainScene&, double) { return s->tilemapSystem->Init(), false; }},
        {SceneStage::Start, "UI", [s](MainScene&, double) { return s->uiSystem->Init(), false; }},
        {SceneStage::Start, "physics", physicsStart},
        {SceneStage::Start, "audio", [](MainScene&, double) { return false; }},
        {SceneStage::Start, "animations", [s](MainScene&, double) { return s->animationSystem->Init(), false; }},
        // Clips are decoded and bound to their meshes here, after the render start made the meshes.
        {SceneStage::Start, "video players", [s](MainScene&, double) { return s->videoPlayerSystem->Init(), false; }},
        {SceneStage::Start, "state machines",
         [s](MainScene&, double) { return s->stateMachineSystem->Init(), false; }},
        {SceneStage::Start, "cameras", [s](MainScene&, double) { return s->cameraSystem->SelectCamerasAtStart(), false; }},

        {SceneStage::FixedStep, "physics",
         [s](MainScene&, double seconds) { return s->physicsSystem->Update(seconds), false; }, true},
        {SceneStage::FixedStep, "audio", [s](MainScene&, double) { return s->audioSystem->Update(), false; }},

        {SceneStage::PlayingFrame, "video players",
         [s](MainScene&, double seconds) { return s->videoPlayerSystem->Update(seconds), false; }},
        {SceneStage::PlayingFrame, "scripts",
         [](MainScene& scene, double seconds) { return scene.UpdateScripts(static_cast<float>(seconds)); }},

        {SceneStage::Frame, "cameras", [s](MainScene&, double) { return s->cameraSystem->Update(), false; }},
        {SceneStage::Frame, "state machines",
         [](MainScene& scene, double seconds) { return scene.UpdateStateMachines(seconds); }},
        {SceneStage::Frame, "transforms", [s](MainScene&, double) { return s->transformSystem->Update(), false; }},
        {SceneStage::Frame, "UI", [s](MainScene&, double) { return s->uiSystem->Update(), false; }},
        // Chunks come into view and animated tiles change before the renderer merges the batches.
        {SceneStage::Frame, "tile maps",
         [s](MainScene&, double seconds) { return s->tilemapSystem->Update(seconds), false; }},
        {SceneStage::Frame, "renderer", [s](MainScene&, double) { return s->renderSystem->Update(), false; }},
        {SceneStage::Frame, "animations",
         [s](MainScene&, double seconds) { return s->animationSystem->Update(seconds), false; }},

        {SceneStage::Exit, "tile maps", [s](MainScene&, double) { return s->tilemapSystem->Exit(), false; }},
        {SceneStage::Exit, "renderer", [s](MainScene&, double) { return s->renderSystem->Exit(), false; }},
    };
}

} // namespace vesk
