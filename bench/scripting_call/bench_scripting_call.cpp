// Cost of one internal call from C# (reading a transform's translation) against a plain managed call
// doing the same copy, both run by the real Mono runtime in the same process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/object.h>

#include "ecs/Coordinator.h"
#include "scene/SceneManager.h"
#include "scripting/ScriptHost.h"
#include "tests/support/GameFolder.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

// Two loops in the C# class Bench.CallLoops are looked up by name and each is invoked five times
// on the same entity. The fastest run divided by the call count gives the time per call. The
// lookup needs the script image, so main starts the runtime and begins a scene first, and it
// prints a ratio only when both loops return the same checksum.
MonoMethod* FindLoop(const char* name) {
    MonoClass* loops = mono_class_from_name(ScriptHost::GetGameImage(), "Bench", "CallLoops");
    // The 2 is the parameter count (entity id, call count); a missing class and a missing method
    // both give null.
    return loops ? mono_class_get_method_from_name(loops, name, 2) : nullptr;
}

// Seconds for `count` calls (best of several runs) and the loop's checksum.
double TimeLoop(MonoMethod* loop, Entity entity, int count, float& checksum) {
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        std::uint32_t id = entity;
        // Mono takes value-type arguments as pointers to their storage, hence the addresses of
        // locals.
        void* args[] = {&id, &count};
        MonoObject* exception = nullptr;
        const auto start = std::chrono::steady_clock::now();
        MonoObject* result = mono_runtime_invoke(loop, nullptr, args, &exception);
        const auto end = std::chrono::steady_clock::now();
        // A negative time marks failure, which main catches with its <= 0 test.
        if (exception || !result) return -1;
        // The float comes back boxed; unboxing yields a pointer into the managed object, so the
        // value is copied out at once.
        checksum = *static_cast<float*>(mono_object_unbox(result));
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

} // namespace

int main() {
    GameFolder game;
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_BENCH_SCRIPTCORE_DLL);
    game.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_BENCH_LOOPS_DLL);
    fs::current_path(game.Bin());

    ScriptHost::StartRuntime();
    Coordinator& world = RunningGame().coordinator;
    const Entity entity = world.CreateEntity();
    world.GetComponent<Transform>(entity).position = {1, 2, 3};
    ScriptHost::BeginScene(&world, RunningGame().systems.cameraSystem);

    MonoMethod* internalLoop = FindLoop("ThroughInternalCall");
    MonoMethod* managedLoop = FindLoop("ThroughManagedCall");
    if (!internalLoop || !managedLoop) {
        std::fprintf(stderr, "benchmark loops not found\n");
        return 1;
    }

    constexpr int count = 2000000;
    float internalSum = 0, managedSum = 0;
    const double managed = TimeLoop(managedLoop, entity, count, managedSum);
    const double internal = TimeLoop(internalLoop, entity, count, internalSum);
    ScriptHost::EndScene();
    ScriptHost::StopRuntime();
    fs::current_path(fs::temp_directory_path());

    // The sums are compared exactly, without a tolerance.
    if (managed <= 0 || internal <= 0 || internalSum != managedSum) {
        std::fprintf(stderr, "benchmark loops failed (sums %g and %g)\n", internalSum, managedSum);
        return 1;
    }
    // For example, 0.01 s over 2,000,000 calls prints 5.00 ns.
    std::printf("internal call: %.2f ns per call\n", internal / count * 1e9);
    std::printf("managed call:  %.2f ns per call\n", managed / count * 1e9);
    std::printf("ratio: %.3f\n", internal / managed);
    return 0;
}
