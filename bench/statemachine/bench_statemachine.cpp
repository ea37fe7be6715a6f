// The state machine pass over 2000 entities, each with a three-state machine of C# states whose
// transitions have C# conditions, against a plain managed loop running the same states' methods with
// the same condition checks on a second set of the same guards. After the run both sides must be in
// the same states with the same counts. The instructions of 64 frames of each (every guard changes
// state in them) are counted by callgrind in a child run of this program. Prints "ratio: X" (machine pass
// over plain loop, wall time) last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "app/engine/GameContext.h"
#include "bench/scene/InstructionCount.h"
#include "scripting/ScriptHost.h"
#include "statemachine/StateMachineSystem.h"
#include "tests/support/GameFolder.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {

constexpr int FramesPerRound = 50;
constexpr int Rounds = 31;
constexpr float FrameSeconds = 1.0f / 64.0f;
// Frames counted by callgrind: long enough for every guard to change state a few times.
constexpr int CountedFrames = 64;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Frame> double MillisecondsPerFrame(Frame frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FramesPerRound; ++i)
        frame();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / FramesPerRound;
}

MonoMethod* GuardsMethod(const char* name, int parameters) {
    MonoClass* guards = mono_class_from_name(ScriptHost::GetGameImage(), "Bench", "Guards");
    return guards ? mono_class_get_method_from_name(guards, name, parameters) : nullptr;
}

// A static method of Bench.Guards returning bool; false when it threw or is missing.
bool CallGuards(const char* name, void** arguments, int parameters) {
    MonoMethod* method = GuardsMethod(name, parameters);
    if (!method) return false;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception) return false;
    return !result || *static_cast<MonoBoolean*>(mono_object_unbox(result)) != 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool countInstructions = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    const fs::path previous = fs::current_path();
    GameFolder folder;
    folder.Link("Assets/Scripts/ScriptCore.dll", VESK_BENCH_SCRIPTCORE_DLL);
    folder.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_BENCH_SANDBOX_DLL);
    fs::current_path(folder.Bin());

    // Class discovery prints a line per field; keep them out of the result.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    GameContext game;
    ScriptHost::StartRuntime();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(devNull);
    close(savedStdout);

    std::vector<Entity> entities;
    for (Entity i = 0; i < MaxEntities; ++i)
        entities.push_back(game.coordinator.CreateEntity());
    ScriptHost::BeginScene(&game.coordinator, nullptr);
    bool made = true;
    for (Entity entity : entities) {
        std::uint32_t id = entity;
        std::int32_t index = static_cast<std::int32_t>(entity);
        void* arguments[] = {&id, &index};
        made = made && CallGuards("Machine", arguments, 2);
    }
    std::int32_t count = static_cast<std::int32_t>(entities.size());
    void* countArgument[] = {&count};
    made = made && CallGuards("Plain", countArgument, 1);
    MonoMethod* plainFrameMethod = GuardsMethod("PlainFrame", 1);
    if (!made || !plainFrameMethod) {
        std::printf("the guards' machines could not be made\n");
        return 1;
    }

    using FrameThunk = void (*)(float seconds, MonoObject** exception);
    const auto plainFrameThunk =
        reinterpret_cast<FrameThunk>(mono_method_get_unmanaged_thunk(plainFrameMethod));
    bool plainThrew = false;
    auto plainFrame = [&] {
        MonoObject* exception = nullptr;
        plainFrameThunk(FrameSeconds, &exception);
        plainThrew |= exception != nullptr;
    };
    StateMachineSystem& machines = *game.systems.stateMachineSystem;
    auto machineFrame = [&] { machines.Update(FrameSeconds); };
    auto agree = [&] { return !plainThrew && CallGuards("Agree", nullptr, 0); };

    machineFrame(); // compiles the states' methods and conditions
    plainFrame();
    if (countInstructions) {
        // Past the first changes of state, then frames in which guards change state as they do in
        // the timed rounds.
        for (int frame = 0; frame < CountedFrames; ++frame) {
            machineFrame();
            plainFrame();
        }
        bench::CountRegion("engine", [&] {
            for (int frame = 0; frame < CountedFrames; ++frame)
                machineFrame();
        });
        bench::CountRegion("reference", [&] {
            for (int frame = 0; frame < CountedFrames; ++frame)
                plainFrame();
        });
        const bool right = agree();
        ScriptHost::EndScene();
        ScriptHost::StopRuntime();
        fs::current_path(previous);
        return right ? 0 : 1;
    }
    std::vector<double> engine, plain;
    bool right = agree();
    for (int round = 0; round < Rounds && right; ++round) {
        engine.push_back(MillisecondsPerFrame(machineFrame));
        plain.push_back(MillisecondsPerFrame(plainFrame));
        right = agree();
    }
    ScriptHost::EndScene();
    ScriptHost::StopRuntime();
    fs::current_path(previous);
    if (!right) {
        std::printf("the machine pass and the plain loop disagree about the guards' states\n");
        return 1;
    }
    const double engineMedian = Median(engine);
    const double plainMedian = Median(plain);
    const double perFrame = static_cast<double>(entities.size());
    const double perCountedMachine = perFrame * CountedFrames;
    std::printf("state machine pass: %.4f ms per frame of %zu machines (%.1f ns per machine)\n", engineMedian,
                entities.size(), engineMedian * 1e6 / perFrame);
    std::printf("plain managed loop: %.4f ms per frame (%.1f ns per guard)\n", plainMedian,
                plainMedian * 1e6 / perFrame);
    const auto instructions = bench::CountInChild("--count-instructions");
    if (instructions.contains("engine") && instructions.contains("reference")) {
        const double engineCount = static_cast<double>(instructions.at("engine"));
        const double referenceCount = static_cast<double>(instructions.at("reference"));
        std::printf(
            "instructions over %d frames (callgrind): machine pass %.0f per machine and frame, plain loop "
            "%.0f per guard and frame, instruction ratio: %.3f\n",
            CountedFrames, engineCount / perCountedMachine, referenceCount / perCountedMachine,
            engineCount / referenceCount);
    } else {
        std::printf("instructions: not counted (valgrind did not run this benchmark)\n");
    }
    std::printf("ratio: %.3f\n", engineMedian / plainMedian);
    return 0;
}
