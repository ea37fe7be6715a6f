// "OnUpdate" of 2000 scripted entities per frame through the script host, against a bare loop of
// mono_runtime_invoke on the same objects and methods. Prints "ratio: X" (host over bare) last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include <mono/metadata/object.h>

#include "ecs/Coordinator.h"
#include "scripting/ScriptHost.h"
#include "tests/support/GameFolder.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

constexpr int FramesPerRound = 50;
constexpr int Rounds = 15;

template <typename Frame> double MillisecondsPerFrame(Frame frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FramesPerRound; ++i) frame();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / FramesPerRound;
}

}  // namespace

int main() {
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
    Coordinator& coordinator = GetCoordinator();
    std::vector<Entity> entities;
    for (Entity i = 0; i < MaxEntities; ++i) {
        const Entity entity = coordinator.CreateEntity();
        coordinator.AddComponent(entity, ScriptComponent{"Bench.Mover"});
        entities.push_back(entity);
    }
    ScriptHost::BeginScene(&coordinator, nullptr);
    ScriptHost::CreateAllInstances();

    std::vector<MonoObject*> objects;
    std::vector<MonoMethod*> methods;
    for (Entity entity : entities) {
        auto instance = ScriptHost::GetInstance(entity);
        if (!instance || !instance->updateMethod) {
            std::fprintf(stderr, "entity %u has no OnUpdate\n", entity);
            return 1;
        }
        objects.push_back(instance->managedObject);
        methods.push_back(instance->updateMethod);
    }

    float seconds = 1.0f / 60.0f;
    auto hostFrame = [&] {
        for (Entity entity : entities) ScriptHost::CallUpdate(entity, seconds);
    };
    auto bareFrame = [&] {
        void* arguments[] = {&seconds};
        for (std::size_t i = 0; i < objects.size(); ++i) {
            MonoObject* exception = nullptr;
            mono_runtime_invoke(methods[i], objects[i], arguments, &exception);
        }
    };

    hostFrame();  // compiles OnUpdate
    bareFrame();
    std::vector<double> host, bare;
    for (int round = 0; round < Rounds; ++round) {
        host.push_back(MillisecondsPerFrame(hostFrame));
        bare.push_back(MillisecondsPerFrame(bareFrame));
    }
    std::sort(host.begin(), host.end());
    std::sort(bare.begin(), bare.end());
    const double hostMedian = host[host.size() / 2];
    const double bareMedian = bare[bare.size() / 2];

    std::printf("script host: %.4f ms per frame of %zu OnUpdate calls\n", hostMedian, entities.size());
    std::printf("bare mono_runtime_invoke: %.4f ms per frame\n", bareMedian);

    ScriptHost::EndScene();
    ScriptHost::StopRuntime();
    fs::current_path(previous);
    std::printf("ratio: %.3f\n", hostMedian / bareMedian);
    return 0;
}
