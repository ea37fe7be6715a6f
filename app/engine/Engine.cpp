#include "app/engine/Engine.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/Application.h"
#include "app/ApplicationConfig.h"
#include "app/FrameMath.h"
#include "app/HeadlessWindow.h"
#include "app/engine/AssetReload.h"
#include "app/engine/EngineProfiler.h"
#include "app/engine/GameContext.h"
#include "app/engine/RunSession.h"
#include "assets/AssetManager.h"
#include "audio/FMODWrapper.h"
#include "input/InputManager.h"
#include "physics/PhysicsSystem.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "scene/SceneManager.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"

namespace vesk {

namespace {
// How long an unfocused loop iteration waits for events.
constexpr double UnfocusedWaitSeconds = 0.05;
// A frame this long past its last event poll looks for a close request during its physics.
constexpr std::int64_t OverdueFrameNanoseconds = 250'000'000;

// What the engine's start-up made, and the timing of the focused frames.
struct EngineState {
    std::unique_ptr<GameContext> game;
    FrameClock clock;
    double fixedAccumulator = 0.0;
    FrameRateCounter frameRate;
    SlowFrameLog slowFrames;
    // The first frame and the first after an unfocused spell: neither says whether the game keeps up.
    bool judgeFrameLength = false;
    std::int64_t lastEventPoll = 0; // when events were last taken from the window system
    // Set once the script runtime is up, so shutdown releases only what start-up made.
    bool scriptRuntimeStarted = false;
    // Set once the graphics manager started on a live context; its GPU objects go before the context does.
    bool graphicsStarted = false;
    std::unique_ptr<EngineProfiler> profiler; // null: the game times nothing
    // A headless run's window; null with a real one.
    std::unique_ptr<HeadlessWindow> headless;
    RunSession session;
};

EngineState& Engine() {
    static EngineState engine;
    return engine;
}

// A focus change of the window, or a recorded one in a replay (which leaves the window as it is).
void ChangeFocus(GLFWwindow* window, bool focused) {
    FMODWrapper& audio = Engine().game->audio;
    Engine().session.FocusChanged(focused);
    if (focused) {
        audio.ResumeAll();
        return;
    }
    if (window) glfwIconifyWindow(window);
    audio.PauseAll();
}

void OnWindowFocus(GLFWwindow* window, int focused) { ChangeFocus(window, focused != 0); }

// The window of a headless run: the configured size, or a 16:9 picture of a 1920 x 1080 screen when
// the game runs fullscreen.
WindowSize HeadlessWindowSize(const ApplicationConfig& config) {
    if (config.Fullscreen) return FullscreenSize(1920, 1080);
    return {config.Width, config.Height};
}

std::string WindowFailureMessage(const AppWindow& window, const ApplicationConfig& config,
                                 ConfigReadResult configRead, const std::string& configProblem) {
    std::string message = "[Application] The window could not be created: " + window.failure;
    const bool sized = config.Fullscreen || (config.Width > 0 && config.Height > 0);
    if (!sized) {
        std::error_code error;
        const std::string lookedFor =
            std::filesystem::absolute(ApplicationConfigPath, error).lexically_normal().string();
        if (configRead == ConfigReadResult::Unreadable)
            message += "; \"" + std::string(ApplicationConfigPath) +
                       "\" was missing or unreadable (looked for " + lookedFor + ")";
        else if (configRead == ConfigReadResult::Invalid)
            message += "; \"" + std::string(ApplicationConfigPath) + "\" (" + lookedFor +
                       ") is not a valid JSON object: " + configProblem;
        else
            message += "; \"" + std::string(ApplicationConfigPath) + "\" (" + lookedFor +
                       ") gives no window size: " + configProblem;
    }
    return message;
}

// The frame that just ended, against the fixed-step budget.
void ReportSlowFrame(EngineState& engine, double deltaSeconds, std::int64_t now) {
    const bool judged = engine.judgeFrameLength;
    engine.judgeFrameLength = true;
    if (!judged) return;
    const std::optional<SlowFrameReport> report =
        CountSlowFrame(engine.slowFrames, deltaSeconds, MaxFixedStepsPerFrame * fixedDeltaTime, now);
    if (report) LogRaw(LogLevel::Warning, SlowFrameMessage(*report, fixedDeltaTime));
}

// One focused frame: timing, fixed steps, the scene, the picture, the input frame and the events.
void RunFocusedFrame(GLFWwindow* window) {
    EngineState& engine = Engine();
    GameContext& game = *engine.game;
    RunState& run = game.run;
    const std::int64_t now = MonotonicNanoseconds();
    run.deltaTime = engine.session.BeginFrame(BeginFrame(engine.clock, now), game);
    EngineProfiler* profiler = engine.profiler.get();
    if (profiler) profiler->BeginFrame(now);

    CountFrame(engine.frameRate, run.deltaTime);
    run.framesPerSecond = engine.frameRate.framesPerSecond;

    const FixedSteps steps = CountFixedSteps(engine.fixedAccumulator, run.deltaTime, fixedDeltaTime);
    run.fixedStepCount = steps.count;
    engine.fixedAccumulator = steps.accumulator;
    ReportSlowFrame(engine, run.deltaTime, now);

    // Scripts and animations get no more time than the steps cover: after a stall the game resumes
    // where it stood instead of leaping.
    const std::uint64_t loadsBefore = game.scenes.finishedLoads;
    if (IScene* scene = game.scenes.currentScene.get())
        scene->Update(ClampFrameSeconds(run.deltaTime, fixedDeltaTime), fixedDeltaTime, run.fixedStepCount);
    if (game.scenes.finishedLoads != loadsBefore) RestartFrameClock(engine.clock, MonotonicNanoseconds());

    engine.session.AfterDraw(run);
    {
        const ProfileScope timed(profiler ? profiler->Frames() : nullptr, "swap");
        if (window) glfwSwapBuffers(window);
    }
    InputManager& input = game.input;
    input.EndFrame();
    if (window) glfwPollEvents();
    engine.lastEventPoll = MonotonicNanoseconds();
    if (engine.session.Replaying()) {
        engine.session.ReplayEvents(game, [](bool focused) { ChangeFocus(nullptr, focused); });
    } else {
        input.UpdateGamepadButtons();
        engine.session.AfterPoll(game);
    }
    if (profiler) profiler->EndFrame(engine.lastEventPoll);

    // Posted work (a script reload, for one) runs between frames, after this frame's events; its
    // time is not the game's.
    if (GetApplication().RunMainThreadTasks()) RestartFrameClock(engine.clock, MonotonicNanoseconds());
}
} // namespace

bool StartEngine(const RunOptions& options) {
    EngineState& engine = Engine();
    Application& app = GetApplication();
    app.consoleCapture = std::make_unique<StreamRedirector>(std::cout, 1024);
    // The configuration first: its "Log Level" decides what every later line shows.
    ApplicationConfig& config = GetApplicationConfig();
    std::string configProblem;
    const ConfigReadResult configRead = ReadApplicationConfig(ApplicationConfigPath, config, &configProblem);
    ApplyLogLevelSetting(config.LogLevel);

    engine.game = std::make_unique<GameContext>();
    GameContext& game = *engine.game;
    RunState& run = game.run;

    AssetManager::ScanAssets(game.assets, "../Assets");

    run.isRunning = true;

    ConfigurePhysicsSolver(game, config.PhysicsSolver);
    ConfigureEntityLimit(game, config.MaxEntities);

    if (options.headless) {
        engine.headless = std::make_unique<HeadlessWindow>();
        std::string failure;
        if (!engine.headless->Open(HeadlessWindowSize(config), failure)) {
            engine.headless.reset();
            AppWindow noWindow;
            noWindow.failure = failure;
            LogRaw(LogLevel::Error, WindowFailureMessage(noWindow, config, configRead, configProblem));
            return false;
        }
    } else {
        app.window = std::make_unique<AppWindow>(config.Title, config.Width, config.Height, config.Fullscreen,
                                                 config.WindowCaption.value_or(WindowCaption));
        GLFWwindow* window = app.window->handle;
        if (!window) {
            LogRaw(LogLevel::Error, WindowFailureMessage(*app.window, config, configRead, configProblem));
            return false;
        }
        // Without a window manager a fullscreen window gets no focus unless asked once.
        glfwFocusWindow(window);

        if (!gladLoadGL(glfwGetProcAddress)) {
            Log(LogLevel::Error, "Application",
                "The OpenGL entry points could not be loaded for the window's context");
            return false;
        }
    }
    GLFWwindow* window = GetWindowHandle();

    game.graphics.Start();
    game.graphics.internalFormat = TextureFormatForQuality(config.GraphicsQuality);
    engine.graphicsStarted = true;

    ScriptHost::StartRuntime(
        ChooseScriptDebugger(std::getenv("VESK_SCRIPT_DEBUGGER"), config.ScriptDebugger, config.WaitForDebugger));
    engine.scriptRuntimeStarted = true;
    // While the game's C# project is beside it, saved scripts are rebuilt and reloaded between frames.
    // Saved images, sounds and scene files reach the running game too. Not in a replay: an edit would
    // make it differ from the play it repeats. The configuration can turn all of it off (a shipped
    // game, which has no build tools and whose assets do not change).
    ReportIgnoredHotReloadSetting(config);
    const AssetReloadParts assetParts{game.assets, game.audio, game.coordinator, game.graphics, game.scenes,
                                      game.systems};
    if (!config.HotReload) {
        if (std::error_code error; std::filesystem::is_directory(ScriptSourceDirectory, error))
            Log(LogLevel::Info, "HotReload", "Hot reload is off (\"Hot Reload\": false in \"", ApplicationConfigPath,
                "\"): saved scripts and assets are not reloaded");
    } else if (options.replayPath.empty()) {
        StartHotReload([](std::function<void()> task) { PostMainThreadTask(std::move(task)); }, ScriptFolderReturnWait,
                       AssetWatch{{AssetRoot, ShaderRoot}, [assetParts](const std::vector<std::string>& files) {
                                      ReloadSavedAssets(assetParts, files);
                                  }});
    }

    // A frame whose physics runs far beyond its time (a scene too heavy for the machine) looks for a
    // close request every quarter of a second, so closing the window ends the game without waiting
    // for the step. Frames on time never poll in the middle of a step.
    game.systems.physicsSystem->stepInterrupted = [window, &engine] {
        if (!window) return false;
        const std::int64_t now = MonotonicNanoseconds();
        if (now - engine.lastEventPoll < OverdueFrameNanoseconds) return glfwWindowShouldClose(window) == GLFW_TRUE;
        engine.lastEventPoll = now;
        glfwPollEvents();
        return glfwWindowShouldClose(window) == GLFW_TRUE;
    };
    InputManager& input = game.input;
    // A replay's input is the recording's, and a headless run has no devices to read.
    if (window && options.replayPath.empty()) {
        glfwSetWindowFocusCallback(window, OnWindowFocus);
        input.InstallCallbacks(window);
        input.ScanGamepadsAtStartup();
    }

    if (!engine.session.Start(options, game)) return false;
    if (!engine.session.Replaying()) game.audio.Init(game.assets);
    // Before the first scene, so a trace of the run holds its load.
    engine.profiler = EngineProfiler::Make(game, config.Profiler, config.Profile);

    if (config.Scene.empty())
        Log(LogLevel::Error, "Application", "\"", ApplicationConfigPath,
            "\" names no \"Scene\" to start with");
    game.scenes.LoadScene(config.Scene);

    run.engineMode = 1;
    engine.lastEventPoll = MonotonicNanoseconds();
    // Start-up and the first scene's load are no frame's time.
    RestartFrameClock(engine.clock, engine.lastEventPoll);
    return true;
}

void RunMainLoop() {
    GLFWwindow* window = GetWindowHandle();
    if ((!window && !Engine().headless) || !Engine().game) return;
    GameContext& game = *Engine().game;
    RunSession& session = Engine().session;
    // A headless window is always focused; a replay follows the recorded focus, not the window's.
    while (!(window && glfwWindowShouldClose(window))) {
        if (window && !session.Replaying() && !glfwGetWindowAttrib(window, GLFW_FOCUSED)) {
            // Nothing is drawn without focus: sleep until an event comes (or a short while passes).
            glfwWaitEventsTimeout(UnfocusedWaitSeconds);
            Engine().judgeFrameLength = false;
            // A script saved while the game is in the background is reloaded before the player is back.
            GetApplication().RunMainThreadTasks();
            // The player's absence is no frame's time either.
            RestartFrameClock(Engine().clock, MonotonicNanoseconds());
            continue;
        }
        if (!game.run.isRunning || session.Finished(game.run)) break;
        RunFocusedFrame(window);
    }
    session.Finish(game);
    game.scenes.ExitCurrentScene();
}

void ShutDownEngine() {
    EngineState& engine = Engine();
    Application& app = GetApplication();
    // The watcher's threads write to the console capture: they end first.
    StopHotReload();
    app.consoleCapture.reset();
    if (engine.scriptRuntimeStarted) {
        ScriptHost::StopRuntime();
        engine.scriptRuntimeStarted = false;
    }
    // The trace is finished and the overlay's GL objects go while the context lives.
    engine.profiler.reset();
    // Sound ends with the game, before the window and the context go.
    if (engine.game) engine.game->audio.Shutdown();
    if (engine.graphicsStarted) {
        engine.game->graphics.Shutdown();
        engine.graphicsStarted = false;
    }
    // The window goes before GLFW does.
    app.window.reset();
    engine.headless.reset();
    glfwTerminate();
}

int RunEngine(const std::vector<std::string>& arguments) {
    std::string problem;
    const std::optional<RunOptions> options = ParseRunOptions(arguments, problem);
    if (!options) {
        Log(LogLevel::Error, "Application", "Bad command line: ", problem, "; usage: ", RunOptionsUsage());
        return 2;
    }
    const bool started = StartEngine(*options);
    if (started) RunMainLoop();
    const int status = Engine().game ? Engine().game->run.exitStatus : 0;
    ShutDownEngine();
    return started ? status : 1;
}

} // namespace vesk
