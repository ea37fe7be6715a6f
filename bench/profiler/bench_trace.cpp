// What recording a trace costs a frame: the engine's frames of a busy scene (2000 sprites, 500 of
// them with bodies and boxes, floating so that every frame does the same work, 500 scripted) with a trace
// being written, against the same frames with the profiler idle, in the same run on the same scene. Wall time
// per frame alternates between the sides; the median of the pairs' ratios is printed last. A child run under
// callgrind counts the instructions of each side's frames in every thread, without those of the GL driver
// (llvmpipe's library and its generated code, which draws the same in both), and says how much the engine's
// own instructions per frame grow. Either side is wrong, and nothing is printed as a ratio, when the trace
// does not hold exactly the traced frames or the idle side wrote anything.
#include <fcntl.h>
#include <unistd.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <valgrind/callgrind.h>

#include "app/Application.h"
#include "app/engine/EngineProfiler.h"
#include "app/engine/GameContext.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "scripting/ScriptHost.h"
#include "tests/support/GameFolder.h"

using namespace vesk;
namespace fs = std::filesystem;

namespace {

constexpr int Entities = 2000;
constexpr int FramesPerRound = 40;
constexpr int Rounds = 11;
constexpr int CountedFrames = 5;

std::string BusyScene() {
    std::string json = "{\"Entities\":[";
    char buffer[1024];
    for (int i = 0; i < Entities; ++i) {
        const float x = static_cast<float>(i % 50) * 40.0f + 0.5f;
        const float y = static_cast<float>(i / 50) * 40.0f + 0.5f;
        std::string extra;
        if (i % 4 == 1) extra = ",\"ScriptComponent\":{\"className\":\"Bench.Mover\"}";
        if (i % 4 == 2) {
            std::snprintf(buffer, sizeof buffer,
                          ",\"AABBCollider2D\":{\"bounciness\":0.0,\"isTrigger\":false,"
                          "\"min\":{\"x\":%.1f,\"y\":%.1f},\"max\":{\"x\":%.1f,\"y\":%.1f}},"
                          "\"Rigidbody2D\":{\"pos\":{\"x\":%.1f,\"y\":%.1f},\"vel\":{\"x\":0.0,\"y\":0.0},"
                          "\"mass\":1.0,\"drag\":0.1,\"gravity\":0.0,\"static\":false,\"kinematic\":false,"
                          "\"grounded\":false}",
                          x - 15, y - 15, x + 15, y + 15, x, y);
            extra = buffer;
        }
        std::snprintf(
            buffer, sizeof buffer,
            "%s{\"Active\":true,\"Layer\":0,\"Components\":{"
            "\"Name\":{\"name\":\"Thing %d\"},"
            "\"Transform\":{\"uuid\":%d,\"parentUUID\":0,"
            "\"position\":{\"x\":%.1f,\"y\":%.1f,\"z\":0.0},\"scale\":{\"x\":30.0,\"y\":30.0,\"z\":1.0},"
            "\"rotation\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},\"localPosition\":{\"x\":0.0,\"y\":0.0,\"z\":0.0},"
            "\"localScale\":{\"x\":1.0,\"y\":1.0,\"z\":1.0},\"localRotation\":{\"x\":0.0,\"y\":0.0,\"z\":0.0}"
            "},"
            "\"Renderer\":{\"mesh\":3,\"isAnimated\":false,\"textureFile\":\"\",\"sortingLayer\":%d}",
            i ? "," : "", i, 1000 + i, x, y, i % 4);
        json += buffer;
        json += extra + "}}";
    }
    return json + "]}";
}

// Spans of the scene's frame as the main loop runs it, one fixed step each.
void Frame(GameContext& game, EngineProfiler* profiler) {
    if (profiler) profiler->BeginFrame(MonotonicNanoseconds());
    game.run.fixedStepCount = 1;
    game.scenes.currentScene->Update(1.0 / 60.0, 1.0 / 60.0, 1);
    {
        const ProfileScope swap(profiler ? profiler->Frames() : nullptr, "swap");
        glfwSwapBuffers(GetWindowHandle());
    }
    if (profiler) profiler->EndFrame(MonotonicNanoseconds());
}

double MillisecondsPerFrame(GameContext& game, EngineProfiler* profiler) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < FramesPerRound; ++i)
        Frame(game, profiler);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           FramesPerRound;
}

std::size_t TracedFrames(const fs::path& trace) {
    std::ifstream in(trace);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.rfind("{\"displayTimeUnit\"", 0) != 0 || text.find("\n]}\n") == std::string::npos) return 0;
    std::size_t frames = 0;
    for (std::size_t at = text.find("\"cat\": \"frame\""); at != std::string::npos;
         at = text.find("\"cat\": \"frame\"", at + 1))
        ++frames;
    return frames;
}

// GL driver code: Mesa's libraries and the code llvmpipe generates (which has no object file).
bool IsDriver(const std::string& object) {
    for (const char* part : {"dri", "gallium", "LLVM", "libGL", "glapi", "???", "libdrm", "libEGL"})
        if (object.find(part) != std::string::npos) return true;
    return false;
}

// Instructions of each counted region outside the GL driver, summed over the threads, from the
// dumps of a callgrind run (the self cost of each object; a call's line is the callee's cost).
std::map<std::string, long long> EngineInstructions(const fs::path& folder) {
    std::map<std::string, long long> totals;
    for (const auto& dump : fs::directory_iterator(folder)) {
        if (dump.path().filename().string().rfind("count.", 0) != 0) continue;
        std::ifstream in(dump.path());
        std::map<std::string, std::string> objects; // "(3)" -> name
        std::string line, region, object;
        long long engine = 0;
        bool callLine = false;
        const std::string trigger = "desc: Trigger: Client Request: ";
        while (std::getline(in, line)) {
            if (line.rfind(trigger, 0) == 0) {
                region = line.substr(trigger.size());
            } else if (line.rfind("ob=", 0) == 0 || line.rfind("cob=", 0) == 0) {
                // "(3) name" names an object the first time, "(3)" after; a called object's line
                // names it too.
                const std::size_t open = line.find('(');
                const std::string id = line.substr(open, line.find(')') + 1 - open);
                const std::size_t space = line.find(' ');
                if (space != std::string::npos) objects[id] = line.substr(space + 1);
                if (line[0] == 'o') object = objects.count(id) ? objects[id] : id;
            } else if (line.rfind("calls=", 0) == 0) {
                callLine = true;
            } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) ||
                                         line[0] == '+' || line[0] == '-' || line[0] == '*')) {
                if (callLine) {
                    callLine = false;
                    continue;
                }
                const std::size_t space = line.find(' ');
                if (space != std::string::npos && !IsDriver(object))
                    engine += std::atoll(line.c_str() + space + 1);
            }
        }
        if (!region.empty()) totals[region] += engine;
    }
    return totals;
}

// This program again under callgrind, counting: the engine's instructions of each side's frames.
std::map<std::string, long long> CountInChild() {
    std::map<std::string, long long> totals;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return totals;
    self[length] = 0;
    char folderTemplate[] = "/tmp/vesk_trace_count_XXXXXX";
    if (!mkdtemp(folderTemplate)) return totals;
    const fs::path folder = folderTemplate;
    const std::string command =
        "valgrind --tool=callgrind --instr-atstart=no --separate-threads=yes --callgrind-out-file=" +
        (folder / "count.%p").string() + " '" + self + "' --count-instructions >" +
        (folder / "log").string() + " 2>&1";
    if (std::system(command.c_str()) == 0)
        totals = EngineInstructions(folder);
    else
        std::fprintf(stderr, "callgrind run failed (log in %s)\n", folder.c_str());
    if (!totals.empty()) fs::remove_all(folder);
    return totals;
}

} // namespace

int main(int argc, char** argv) {
    const bool counting = argc == 2 && std::strcmp(argv[1], "--count-instructions") == 0;
    const fs::path previous = fs::current_path();
    GameFolder folder;
    folder.Link("Assets/Scripts/ScriptCore.dll", VESK_BENCH_SCRIPTCORE_DLL);
    folder.Link("SandBoxProject/Assets/Scripts/SandBox.dll", VESK_BENCH_SANDBOX_DLL);
    folder.Link("bin/Shaders", VESK_SHADER_SOURCE_DIR);
    folder.Write("Assets/Scenes/Busy.scene", BusyScene());
    fs::current_path(folder.Bin());
    const fs::path tracePath = folder.Root() / "trace.json";

    GetApplication().window = std::make_unique<AppWindow>("trace bench", 320, 180, false);
    if (!GetApplication().window->handle || !gladLoadGL(glfwGetProcAddress)) {
        std::printf("no GL window\n");
        return 1;
    }
    bool right = true;
    double wallRatio = 0.0;
    {
        GameContext game;
        game.graphics.Start();
        // Class discovery prints a line per script field; keep them out of the result.
        std::fflush(stdout);
        const int savedStdout = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        ScriptHost::StartRuntime();
        game.scenes.scripts = &ScriptHostSceneScripts();
        game.scenes.LoadScene("../Assets/Scenes/Busy.scene");
        std::cout.flush();
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(devNull);
        close(savedStdout);
        game.run.engineMode = 1;
        if (ScriptHost::InstanceCount() != Entities / 4) {
            std::printf("%zu script instances, not %d\n", ScriptHost::InstanceCount(), Entities / 4);
            return 1;
        }

        for (int i = 0; i < 3; ++i)
            Frame(game, nullptr); // the first frames upload the batches
        // One profiler, as a game with "Profiler": true has it: idle, or writing a trace (each run of
        // traced frames writes the file anew).
        SetLogThreshold(LogLevel::Warning); // each recording's lines
        // F4 writes "../trace.json", the game folder's trace.json.
        std::unique_ptr<EngineProfiler> profiler = EngineProfiler::Make(game, true, std::nullopt);
        int traced = 0;
        auto tracedFrames = [&](auto run) {
            if (!profiler->StartTrace()) std::exit(1);
            run();
            profiler->StopTrace();
        };
        if (counting) {
            // A recording before the count: what runs once per process (resolving the writer's
            // library calls) is no frame's cost, nor is starting a recording.
            tracedFrames([&] { Frame(game, profiler.get()); });
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < CountedFrames; ++i)
                Frame(game, profiler.get());
            CALLGRIND_DUMP_STATS_AT("idle");
            if (!profiler->StartTrace()) return 1;
            CALLGRIND_ZERO_STATS;
            for (int i = 0; i < CountedFrames; ++i)
                Frame(game, profiler.get());
            // Stopping waits for the writer's thread: its work is inside the count.
            profiler->StopTrace();
            CALLGRIND_DUMP_STATS_AT("tracing");
            CALLGRIND_STOP_INSTRUMENTATION;
            traced = CountedFrames;
        } else {
            std::vector<double> ratios, idleTimes, traceTimes;
            for (int round = 0; round < Rounds; ++round) {
                idleTimes.push_back(MillisecondsPerFrame(game, profiler.get()));
                tracedFrames([&] { traceTimes.push_back(MillisecondsPerFrame(game, profiler.get())); });
                ratios.push_back(traceTimes.back() / idleTimes.back());
            }
            traced = FramesPerRound; // the last run's
            std::sort(ratios.begin(), ratios.end());
            std::sort(idleTimes.begin(), idleTimes.end());
            std::sort(traceTimes.begin(), traceTimes.end());
            std::printf("frame: %.3f ms with the profiler idle, %.3f ms tracing (medians of %d rounds of %d "
                        "frames)\n",
                        idleTimes[Rounds / 2], traceTimes[Rounds / 2], Rounds, FramesPerRound);
            wallRatio = ratios[Rounds / 2];
        }
        profiler.reset();
        const std::size_t written = TracedFrames(tracePath);
        if (written != static_cast<std::size_t>(traced)) {
            std::printf("the trace holds %zu frames, not %d\n", written, traced);
            right = false;
        }
        ScriptHost::EndScene();
        game.scenes.ExitCurrentScene();
        ScriptHost::StopRuntime();
        game.graphics.Shutdown();
    }
    GetApplication().window.reset();
    fs::current_path(previous);
    if (!right || counting) return right ? 0 : 1;

    const std::map<std::string, long long> counts = CountInChild();
    if (counts.count("idle") && counts.count("tracing")) {
        const double idle = static_cast<double>(counts.at("idle")) / CountedFrames;
        const double tracing = static_cast<double>(counts.at("tracing")) / CountedFrames;
        std::printf("engine instructions per frame, GL driver excluded (callgrind): %.0f idle, %.0f tracing, "
                    "growth %.2f %%\n",
                    idle, tracing, (tracing / idle - 1.0) * 100.0);
    } else {
        std::printf("instructions: not counted (valgrind did not run this benchmark)\n");
    }
    std::printf("ratio: %.3f\n", wallRatio);
    return 0;
}
