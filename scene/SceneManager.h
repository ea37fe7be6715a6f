#pragma once
// The one running scene, scene changes with the loading screen, and the engine's per-frame system order.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ecs/Types.h"
#include "scene/EngineSystems.h"
#include "scene/Prefab.h"
#include "scene/SceneLoader.h"
#include "render/RenderSystem.h"

namespace vesk {

class CameraSystem;
class Coordinator;
class FrameProfiler;
class GraphicsManager;
struct LayerTable;
struct RunState;

// The script runtime as a scene sees it: instances made at start, the lifecycle calls, the end.
class SceneScripts {
public:
    virtual ~SceneScripts() = default;
    virtual void BeginScene(Coordinator& coordinator, std::shared_ptr<CameraSystem> cameras) = 0;
    virtual void CreateAllInstances() = 0;
    virtual void CreateInstanceIfMissing(Entity entity) = 0;
    virtual void CallInit(Entity entity) = 0;
    virtual void CallUpdate(Entity entity, float seconds) = 0;
    // CallUpdate for each listed entity in order, stopping after a call that leaves `stop` set.
    // True when it stopped so.
    virtual bool CallUpdates(std::span<const Entity> entities, float seconds, const bool& stop) = 0;
    virtual void EndScene() = 0;
    // The entity is being destroyed: its instance's OnExit runs and the instance goes.
    virtual void DestroyInstance(Entity) {}
};

class IScene {
public:
    virtual ~IScene() = default;
    virtual void Init() = 0;
    virtual void Update(double deltaTime, double fixedDeltaTime, int fixedStepCount) = 0;
    virtual void Exit() = 0;
};

// The scene built from a scene file: start-up of every system, the frame order, teardown.
class SceneManager;
class MainScene;

// When a scene step runs: once as the scene starts (each one a loading-progress step), in each
// fixed step of a playing frame, in a playing frame only, in every frame, or as the scene ends.
enum class SceneStage { Start, FixedStep, PlayingFrame, Frame, Exit };

// One entry of the scene's ordered list of system calls. `run` is given the scene and the seconds
// the step covers (the fixed step's in fixed steps, the frame's otherwise, 0 at start and exit);
// it returns true when it replaced the scene, and nothing more of that frame runs.
struct SceneStep {
    SceneStage stage;
    const char* name; // names the step in messages
    std::function<bool(MainScene& scene, double seconds)> run;
    // A scene change asked for during the step waits for it to end (contact events still hold
    // the old scene's records), then runs.
    bool holdsSceneChanges = false;
};
using SceneSteps = std::vector<SceneStep>;

class MainScene : public IScene {
public:
    explicit MainScene(SceneManager& manager) : manager(manager) {}
    void Init() override;
    void Update(double deltaTime, double fixedDeltaTime, int fixedStepCount) override;
    void Exit() override;
    // The frame's script pass: OnUpdate for every entity that has a ScriptComponent when the pass
    // starts, ascending, until a script changes the scene. True when one did (the flag is cleared).
    bool UpdateScripts(float seconds);
    // The frame's state machine pass, until a state changes the scene. True when one did.
    bool UpdateStateMachines(double seconds);

private:
    // Runs the manager's steps of `stage` in list order; true when one replaced the scene (the
    // steps after it do not run).
    bool RunSteps(SceneStage stage, double seconds);

    SceneManager& manager;
    // The ids the current walk visits; kept so that no frame allocates for them.
    std::vector<Entity> walkedEntities;
};

// loadingBarEntity / fadeEntity when the loading screen has no such element.
inline constexpr Entity NoLoadingScreenEntity = 0xFFFFFFFFu;

class SceneManager : public LoadingProgress {
public:
    SceneManager(Coordinator& coordinator, GraphicsManager& graphics, LayerTable& layers, RunState& run,
                 StoredFieldValues& fieldValues);

    // Replaces the current scene by the one in the file at `path` (relative to the working directory).
    // The first call (start-up) shows no loading screen; later calls show the loading screen and fade.
    // The file is read first: when it cannot be loaded (unreadable, not a regular file, too large, not
    // JSON) a running scene keeps running, and the start-up load starts an empty scene. Asked for
    // while a scene loads, the change waits for the next frame (no load ever runs inside another).
    // True when the file was loaded.
    bool LoadScene(const std::string& path);
    // Sets the loading bar to progress * 0.68 and presents one frame; nothing on the first load.
    void DrawLoadingProgress(float progress) override;
    // One more start-up step done: progressCount += 1 and the bar is redrawn.
    void AdvanceLoadingProgress();
    // Exits and destroys the current scene, if any (called after the main loop ends).
    void ExitCurrentScene();
    // A script's scene change: loads at once, except while a physics step is delivering contact
    // events, when the load waits for the step to finish (the step still holds the old scene's
    // records), and while a scene loads, when it waits for the next frame.
    void RequestSceneChange(const std::string& path);
    // Runs the scene change a physics step held back; true when it replaced the scene.
    bool RunHeldSceneChange();
    // Runs the scene change asked for while the current scene loaded; true when it replaced the scene.
    // A scene that has started three times in a row of such changes (gone round a cycle twice) keeps
    // running instead, with a warning.
    bool RunPendingSceneChange();
    // Set by the scene update around each physics step.
    bool holdSceneChanges = false;
    // Set while the current scene ends (its scripts' OnExit run then): a scene change asked for
    // then is refused.
    bool exitingScene = false;
    void ExitScene(IScene& scene);
    // Carries out the destructions scripts asked for (a safe point of the frame).
    void DestroyRequested();
    // Set when a load replaces a running scene; the scene update that was running stops on it and
    // clears it.
    bool sceneReplaced = false;
    // Destroys the scene objects that changes replaced; called where none of them is running.
    void ReleaseRetiredScenes() { retiredScenes.clear(); }

    bool isLoading = false;
    // Loads finished so far: a frame that saw one took the load's time, which is not the game's.
    std::uint64_t finishedLoads = 0;
    std::uint64_t progressSteps = 0;
    float progressStep = 0;
    std::uint64_t progressCount = 0;
    EntitySet loadingScreenEntities;
    Entity loadingBarEntity = NoLoadingScreenEntity;
    Entity fadeEntity = NoLoadingScreenEntity;
    std::unique_ptr<IScene> currentScene;
    std::string currentScenePath;
    // True until the first scene change: the start-up load uses no loading screen.
    bool isFirstLoad = true;

    // The prefabs read so far (emptied as a scene ends).
    PrefabLibrary prefabs;
        // Null: scenes run without scripts.
    SceneScripts* scripts = nullptr;
    // The systems a scene starts and runs each frame; set by the game that owns them.
    EngineSystems* systems = nullptr;
    // What a scene runs, in order; set with the systems (EngineSceneSteps makes the engine's list).
    SceneSteps steps;
    // Times the steps, the fixed steps and the phases of a load while it records; null: nothing.
    FrameProfiler* profiler = nullptr;
    Coordinator& coordinator;
    GraphicsManager& graphics;
    LayerTable& layers;
    RunState& run;
    StoredFieldValues& fieldValues; // what the scene files preset of the script fields
    // Where the scenes load into.
    SceneStore Store() const;

    // What the render system reads while a scene loads.
    bool IsLoading() const override { return isLoading; }
    bool IsFirstLoad() const override { return isFirstLoad; }
    const EntitySet& LoadingScreenEntities() const override { return loadingScreenEntities; }
    float ProgressSoFar() const override { return static_cast<float>(progressCount) * progressStep; }
    float ProgressPerStep() const override { return progressStep; }

private:
    // A scene change that waits: for the physics step to end, or for the next frame.
    struct WaitingChange {
        std::string path;
        bool waiting = false;
    };
    static void Wait(WaitingChange& change, const std::string& path);
    static bool Take(WaitingChange& change, std::string& path);
    bool Load(const std::string& path, bool askedWhileLoading);
    // After a load: keeps the row of scenes that each asked for the next while it loaded, and drops
    // the waiting change when the row has come back to this scene twice.
    void FollowChangesAskedWhileLoading(const std::string& path, bool askedWhileLoading);

    // Replaced scenes, kept until no call of theirs can be running (a change asked for by a script
    // runs inside the old scene's Update).
    std::vector<std::unique_ptr<IScene>> retiredScenes;
    WaitingChange heldChange;
    WaitingChange pendingChange;
    bool loadUnderWay = false;
    std::vector<std::string> startedInARow;
};

// The engine's scene steps over `systems`, in the engine's order. Start: transforms, renderer, UI,
// physics (the grid centred on the main camera, the bodies' base forces), audio, animations, video
// players, state machines, cameras. Fixed step: physics (holding scene changes), audio. Playing
// frame: video players, scripts. Frame: cameras, state machines, transforms, UI, renderer (which
// draws the frame), animations. Exit: renderer.
SceneSteps EngineSceneSteps(EngineSystems& systems, Coordinator& coordinator, GraphicsManager& graphics);

// Path of the fixed loading-screen scene shown during every scene change.
inline constexpr const char* LoadingScreenScenePath = "../Assets/Scenes/Loading Screen.scene";

} // namespace vesk
