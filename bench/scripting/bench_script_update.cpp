// "OnUpdate" of 2000 scripted entities per frame: the engine's real per-frame script pass (the
// scene's walk over the scripted entities included) against a bare loop calling the same methods on
// the same objects through Mono's unmanaged thunks. Both sides' calls are checked through what the
// scripts computed. The instructions of one frame of each are counted by callgrind in a child run of
// this program. Prints "ratio: X" (engine pass over bare loop, wall time) last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include <mono/metadata/object.h>

#include "bench/scene/InstructionCount.h"
#include "ecs/Coordinator.h"
#include "scene/RunState.h"
#include "scene/SceneManager.h"
#include "scripting/ScriptHost.h"
#include "tests/support/GameFolder.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

constexpr int FramesPerRound = 50;
constexpr int Rounds = 31;
// A power of two: the scripts' sums of it stay exact.
constexpr float FrameSeconds = 1.0f / 64.0f;

template <typename Frame> double MillisecondsPerFrame(Frame frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FramesPerRound; ++i) frame();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / FramesPerRound;
}

// Every Mover has summed FrameSeconds once per call it received.
bool EveryScriptCalled(const std::vector<Entity>& entities, long calls) {
    for (Entity entity : entities) {
        float elapsed = -1;
        std::uint8_t buffer[FieldBufferSize] = {};
        auto instance = ScriptHost::GetInstance(entity);
        if (!instance || !instance->ReadField("elapsed", buffer)) return false;
        std::memcpy(&elapsed, buffer, sizeof elapsed);
        if (elapsed != static_cast<float>(calls) * FrameSeconds) return false;
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const bool countInstructions = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    const fs::path previous = fs::current_path();
    GameFolder game;
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_BENCH_SCRIPTCORE_DLL);
    game.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_BENCH_SANDBOX_DLL);
    fs::current_path(game.Bin());

    // Class discovery prints a line per script field; keep them out of the result.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    ScriptHost::StartRuntime();
    std::cout.flush();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(devNull);
    close(savedStdout);

    Coordinator& coordinator = RunningGame().coordinator;
    std::vector<Entity> entities;
    for (Entity i = 0; i < MaxEntities; ++i) {
        const Entity entity = coordinator.CreateEntity();
        coordinator.AddComponent(entity, ScriptComponent{"Bench.Mover"});
        entities.push_back(entity);
    }
    ScriptHost::BeginScene(&coordinator, nullptr);
    ScriptHost::CreateAllInstances();

    // The reference: the same methods on the same objects, straight through their thunks.
    std::vector<MonoObject*> objects;
    std::vector<ScriptInstance::UpdateThunk> thunks;
    for (Entity entity : entities) {
        auto instance = ScriptHost::GetInstance(entity);
        if (!instance || !instance->updateMethod) {
            std::fprintf(stderr, "entity %u has no OnUpdate\n", entity);
            return 1;
        }
        objects.push_back(instance->managedObject);
        thunks.push_back(reinterpret_cast<ScriptInstance::UpdateThunk>(mono_method_get_unmanaged_thunk(instance->updateMethod)));
    }
    bool bareThrew = false;
    auto bareFrame = [&] {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            MonoObject* exception = nullptr;
            thunks[i](objects[i], FrameSeconds, &exception);
            bareThrew |= exception != nullptr;
        }
    };

    // The engine's side: the scene's script pass as the frame runs it.
    SceneManager& scenes = RunningGame().scenes;
    scenes.scripts = &ScriptHostSceneScripts();
    scenes.run.sceneChanged = false;
    MainScene scene(scenes);
    bool engineStopped = false;
    auto engineFrame = [&] { engineStopped |= scene.UpdateScripts(FrameSeconds); };

    long calls = 0;
    engineFrame(); // compiles OnUpdate
    bareFrame();
    calls += 2;
    bool engineRight = EveryScriptCalled(entities, calls);
    bool bareRight = engineRight;
    if (countInstructions) {
        // The child under callgrind: one frame of each side, counted.
        bench::CountRegion("engine", engineFrame);
        bench::CountRegion("reference", bareFrame);
        calls += 2;
        const bool right = engineRight && !engineStopped && !bareThrew && EveryScriptCalled(entities, calls);
        ScriptHost::EndScene();
        ScriptHost::StopRuntime();
        fs::current_path(previous);
        return right ? 0 : 1;
    }
    std::vector<double> engine, bare;
    for (int round = 0; round < Rounds && engineRight && bareRight; ++round) {
        engine.push_back(MillisecondsPerFrame(engineFrame));
        calls += FramesPerRound;
        engineRight = !engineStopped && EveryScriptCalled(entities, calls);
        bare.push_back(MillisecondsPerFrame(bareFrame));
        calls += FramesPerRound;
        bareRight = !bareThrew && EveryScriptCalled(entities, calls);
    }

    ScriptHost::EndScene();
    ScriptHost::StopRuntime();
    fs::current_path(previous);
    if (!engineRight || !bareRight) {
        std::printf("%s did not run every OnUpdate once per frame\n", engineRight ? "the thunk loop" : "the script pass");
        return 1;
    }
    const double engineMedian = Median(engine);
    const double bareMedian = Median(bare);
    std::printf("script pass: %.4f ms per frame of %zu OnUpdate calls (%.1f ns per call)\n", engineMedian,
                entities.size(), engineMedian * 1e6 / static_cast<double>(entities.size()));
    std::printf("bare thunk loop: %.4f ms per frame (%.1f ns per call)\n", bareMedian,
                bareMedian * 1e6 / static_cast<double>(entities.size()));
    const auto instructions = bench::CountInChild("--count-instructions");
    if (instructions.contains("engine") && instructions.contains("reference")) {
        const double engineCount = static_cast<double>(instructions.at("engine"));
        const double referenceCount = static_cast<double>(instructions.at("reference"));
        const double perFrame = static_cast<double>(entities.size());
        std::printf("instructions of one frame (callgrind): script pass %.0f per call, thunk loop %.0f per call, "
                    "instruction ratio: %.3f\n",
                    engineCount / perFrame, referenceCount / perFrame, engineCount / referenceCount);
    } else {
        std::printf("instructions: not counted (valgrind did not run this benchmark)\n");
    }
    std::printf("ratio: %.3f\n", engineMedian / bareMedian);
    return 0;
}
