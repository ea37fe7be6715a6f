#include "scene/SceneManager.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "assets/AssetManager.h"
#include "audio/AudioSystem.h"
#include "ecs/Coordinator.h"
#include "ecs/transform/TransformSystem.h"
#include "physics/PhysicsRecords.h"
#include "physics/PhysicsSystem.h"
#include "physics/Rigidbody.h"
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
#include "scene/RunState.h"
#include "scene/SceneLoader.h"
#include "statemachine/StateMachineSystem.h"
#include "video/VideoPlayerSystem.h"

namespace vesk {

namespace {

constexpr float LoadingBarFullWidth = 0.68f;
constexpr int FadeFramesPerPhase = 4;

struct FadeStep {
    vec3 position;
    vec2 size;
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

SceneManager::SceneManager(Coordinator& coordinator, GraphicsManager& graphics, LayerTable& layers, RunState& run)
    : coordinator(coordinator), graphics(graphics), layers(layers), run(run) {}

SceneManager::SceneManager()
    : SceneManager(GetCoordinator(), Installed<GraphicsManager>::Get(), GetLayerTable(), GetRunState()) {}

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

bool SceneManager::Load(const std::string& path, bool askedWhileLoading) {
    if (loadUnderWay) {
        Wait(pendingChange, path);
        return false;
    }
    // Read before anything ends: a file that cannot be loaded leaves the running scene alone.
    ParsedScene scene(path);
    if (!scene.Loadable() && currentScene) {
        Log(LogLevel::Error, "SceneManager", "Cannot change to the scene ", path, ": ", scene.Problem(),
            "; the current scene keeps running");
        startedInARow.clear();
        return false;
    }
    scene.ReportProblem();

    loadUnderWay = true;
    // A change the old scene asked for goes with it.
    pendingChange = {};
    if (currentScene) {
        sceneReplaced = true;
        run.engineMode = 0;
        ExitScene(*currentScene);
        coordinator.ResetAll();
        ReturnFreeMemoryToSystem(); // the finished scene's memory goes back in one go
        isFirstLoad = false;
    }

    if (!isFirstLoad) {
        LoadSceneFile(LoadingScreenScenePath, coordinator, layers);
        const std::uint32_t living = coordinator.GetLivingEntityCount();
        for (Entity entity = 0; entity < living; ++entity) {
            loadingScreenEntities.insert(entity);
            const Name* name = coordinator.Find<Name>(entity);
            if (!name) continue;
            if (name->name == "Loading Bar")
                loadingBarEntity = entity;
            else if (name->name == "Fade")
                fadeEntity = entity;
        }
        systems->renderSystem->Init();
        systems->uiSystem->Init();
        DrawLoadingProgress(0.0f);
        progressSteps = coordinator.SystemCount();
        progressStep = progressSteps ? 1.0f / static_cast<float>(progressSteps) : 0.0f;
        progressCount = 0;
    }

    isLoading = true;
    if (currentScene) retiredScenes.push_back(std::move(currentScene));
    currentScene = std::make_unique<MainScene>(*this);

    currentScenePath = path;
    scene.LoadInto(coordinator, layers);

    currentScene->Init();
    DrawLoadingProgress(1.0f);

    if (!isFirstLoad) {
        if (UI* fade = coordinator.Find<UI>(fadeEntity)) {
            coordinator.SetActive(fadeEntity, true);
            systems->uiSystem->SetUIVisible(fadeEntity, true);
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
        for (Entity entity : loadingScreenEntities) {
            coordinator.SetActive(entity, false);
            systems->uiSystem->SetUIVisible(entity, false);
        }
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
    const auto key = [](const std::string& path) {
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
        return error ? std::filesystem::path(path).lexically_normal() : canonical;
    };
    return a == b || key(a) == key(b);
}

} // namespace

void SceneManager::FollowChangesAskedWhileLoading(const std::string& path, bool askedWhileLoading) {
    if (!pendingChange.waiting) {
        startedInARow.clear();
        return;
    }
    if (!askedWhileLoading) startedInARow.clear();
    startedInARow.push_back(path);
    const auto starts = std::count_if(startedInARow.begin(), startedInARow.end(),
                                      [&](const std::string& started) { return SameScene(started, path); });
    if (starts < 3) return;
    // The cycle: from this scene's start before last to this one.
    auto from = startedInARow.end() - 1;
    while (!SameScene(*--from, path)) {}
    std::string cycle;
    for (auto at = from; at != startedInARow.end(); ++at)
        cycle += (at == from ? "" : " -> ") + *at;
    Log(LogLevel::Warning, "SceneManager", "Scenes that change on as they start went round a cycle twice (",
        cycle, "): ", path, " keeps running, and its change to ", pendingChange.path, " is not made");
    pendingChange = {};
    startedInARow.clear();
}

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

void MainScene::Init() {
    EngineSystems& systems = *manager.systems;
    Coordinator& coordinator = manager.coordinator;
    GraphicsManager& graphics = manager.graphics;

    const WindowSize window = GetWindowSize();
    graphics.SetDefaultCameraPosition({static_cast<float>(window.width) / 2.0f, static_cast<float>(window.height) / 2.0f});
    // The physics grid is centred on the camera the frame is seen through.
    systems.physicsSystem->cameraSource = [&world = coordinator, &g = graphics] {
        if (world.HasComponent<Camera>(g.mainCamera))
            if (const Transform* t = world.Find<Transform>(g.mainCamera)) return vec2{t->position.x, t->position.y};
        return vec2{g.defaultCamera.eye.x, g.defaultCamera.eye.y};
    };

    systems.transformSystem->Init();
    manager.AdvanceLoadingProgress();

    systems.renderSystem->Init();
    manager.AdvanceLoadingProgress();

    systems.uiSystem->Init();
    manager.AdvanceLoadingProgress();

    for (Entity entity : systems.physicsSystem->entities)
        if (Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity)) AddBaseForces(*body);
    manager.AdvanceLoadingProgress();

    manager.AdvanceLoadingProgress();

    systems.animationSystem->Init();
    manager.AdvanceLoadingProgress();

    // Clips are decoded and bound to their meshes here, after the render start made the meshes.
    systems.videoPlayerSystem->Init();
    manager.AdvanceLoadingProgress();

    systems.stateMachineSystem->Init();
    manager.AdvanceLoadingProgress();

    systems.cameraSystem->SelectCamerasAtStart();
    manager.AdvanceLoadingProgress();

    SceneScripts* scripts = manager.scripts;
    if (scripts) {
        scripts->BeginScene(coordinator, systems.cameraSystem);
        scripts->CreateAllInstances();
    }

    // The scripted entities as the scene starts (a change an OnInit asks for waits for the next frame).
    std::vector<Entity> scripted;
    coordinator.EntitiesWith(coordinator.SignatureOf<ScriptComponent>(), scripted);
    if (scripts)
        for (Entity entity : scripted) scripts->CreateInstanceIfMissing(entity);
    graphics.MarkAllBatchesForRebuild();
    if (!scripts) return;
    for (Entity entity : scripted) scripts->CallInit(entity);
}

bool MainScene::UpdateScripts(float seconds) {
    SceneScripts* scripts = manager.scripts;
    if (!scripts) return false;
    Coordinator& coordinator = manager.coordinator;
    coordinator.EntitiesWith(coordinator.SignatureOf<ScriptComponent>(), walkedEntities);
    const bool replaced = scripts->CallUpdates(walkedEntities, seconds, manager.sceneReplaced);
    manager.sceneReplaced = false;
    manager.run.sceneChanged = false;
    return replaced;
}

void MainScene::Update(double frameDeltaTime, double stepDeltaTime, int stepCount) {
    EngineSystems& systems = *manager.systems;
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
    if (run.engineMode == 1) {
        for (int step = 0; step < stepCount; ++step) {
            scenes.holdSceneChanges = true;
            systems.physicsSystem->Update(stepDeltaTime);
            scenes.holdSceneChanges = false;
            if (scenes.RunHeldSceneChange()) {
                // A contact event changed the scene: the new one is loaded, nothing else of this frame runs.
                scenes.sceneReplaced = false;
                run.sceneChanged = false;
                return;
            }
            systems.audioSystem->Update();
        }
        systems.videoPlayerSystem->Update(frameDeltaTime);

        // A script changed the scene: the new one is loaded already, nothing else of this frame runs.
        if (UpdateScripts(static_cast<float>(frameDeltaTime))) return;
    }

    systems.cameraSystem->Update();
    systems.stateMachineSystem->Update(frameDeltaTime);
    systems.transformSystem->Update();
    systems.uiSystem->Update();
    systems.renderSystem->Update();
    systems.animationSystem->Update(frameDeltaTime);
}

void SceneManager::ExitScene(IScene& scene) {
    exitingScene = true;
    scene.Exit();
    exitingScene = false;
}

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

void MainScene::Exit() {
    EngineSystems& systems = *manager.systems;
    if (manager.scripts) manager.scripts->EndScene();
    systems.renderSystem->Exit();
    AssetManager::ClearAssetCaches();
    // Texture arrays are reset and the 13 render targets ("fbo0" ... "fbo12") made again.
    RebuildRenderTargetsAtSceneExit(manager.graphics.renderTargets);

    manager.loadingScreenEntities.clear();
    manager.loadingBarEntity = NoLoadingScreenEntity;
    manager.fadeEntity = NoLoadingScreenEntity;
}

} // namespace vesk
