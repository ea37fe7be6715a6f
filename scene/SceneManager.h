#pragma once
// The one running scene, scene changes with the loading screen, and the engine's per-frame system order.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "ecs/Types.h"

namespace vesk {

class IScene {
public:
    virtual ~IScene() = default;
    virtual void Init() = 0;
    virtual void Update(double deltaTime, double fixedDeltaTime, int fixedStepCount) = 0;
    virtual void Exit() = 0;
};

// The scene built from a scene file: start-up of every system, the frame order, teardown.
class MainScene : public IScene {
public:
    void Init() override;
    void Update(double deltaTime, double fixedDeltaTime, int fixedStepCount) override;
    void Exit() override;
};

// loadingBarEntity / fadeEntity when the loading screen has no such element.
inline constexpr Entity NoLoadingScreenEntity = 0xFFFFFFFFu;

class SceneManager {
public:
    // Replaces the current scene by the one in the file at `path` (relative to the working directory).
    // The first call (start-up) shows no loading screen; later calls show the loading screen and fade.
    void LoadScene(const std::string& path);
    // Sets the loading bar to progress * 0.68 and presents one frame; nothing on the first load.
    void DrawLoadingProgress(float progress);
    // One more start-up step done: progressCount += 1 and the bar is redrawn.
    void AdvanceLoadingProgress();
    // Exits and destroys the current scene, if any (called after the main loop ends).
    void ExitCurrentScene();
    // A script's scene change: loads at once, except while a physics step is delivering contact
    // events, when the load waits for the step to finish (the step still holds the old scene's records).
    void RequestSceneChange(const std::string& path);
    // Runs the scene change a physics step held back; false when none is waiting.
    bool RunHeldSceneChange();
    // Set by the scene update around each physics step.
    bool holdSceneChanges = false;

    bool isLoading = false;
    std::uint64_t progressSteps = 0;
    float progressStep = 0;
    std::uint64_t progressCount = 0;
    std::set<Entity> loadingScreenEntities;
    Entity loadingBarEntity = NoLoadingScreenEntity;
    Entity fadeEntity = NoLoadingScreenEntity;
    std::unique_ptr<IScene> currentScene;
    std::string currentScenePath;
    // True until the first scene change: the start-up load uses no loading screen.
    bool isFirstLoad = true;

private:
    // The scene replaced by the last change; kept until the next one (see LoadScene).
    std::unique_ptr<IScene> retiredScene;
    std::string heldScenePath;
    bool hasHeldSceneChange = false;
};

// Path of the fixed loading-screen scene shown during every scene change.
inline constexpr const char* LoadingScreenScenePath = "../Assets/Scenes/Loading Screen.scene";

SceneManager& GetSceneManager();

} // namespace vesk
