// From saving a changed script to the new code's first OnUpdate in a running game, against the bare
// build tool compiling the same change of the same project with the same arguments, in the same run.
// Prints "ratio: X" (save-to-running over the bare build, medians) last.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"
#include "tests/hot_reload/HotReloadGame.h"

using namespace vesk;
using reload::Game;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace fs = std::filesystem;

namespace {

constexpr int Rounds = 7;

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::int32_t RunningVersion() {
    unsigned char buffer[16] = {};
    auto instance = ScriptHost::GetInstance(Game::Probe());
    if (!instance || !instance->ReadField("version", buffer)) return -1;
    std::int32_t version = 0;
    std::memcpy(&version, buffer, sizeof version);
    return version;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The build tool's and the engine's lines would bury the figures: they go to a file.
class Quiet {
public:
    explicit Quiet(const fs::path& file) {
        std::fflush(nullptr);
        saved = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(target, STDOUT_FILENO);
        dup2(target, STDERR_FILENO);
        close(target);
    }
    ~Quiet() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        dup2(saved[0], STDOUT_FILENO);
        dup2(saved[1], STDERR_FILENO);
        close(saved[0]);
        close(saved[1]);
    }

private:
    std::vector<int> saved;
};

} // namespace

int main() {
    const fs::path log = fs::temp_directory_path() / "vesk-bench-hot-reload.log";
    std::vector<double> reloads, bare;
    bool ok = true;
    std::string problem;
    {
        Quiet quiet(log);
        if (!Game::Start(problem)) ok = false;

        // The reference: the same project, unwatched, in a game folder of its own beside the game.
        const fs::path bareGame = Game::Root() / "bare";
        const fs::path bareSources = bareGame / "SandBoxProject/SandBox/SandBox";
        const fs::path bareOutput = bareGame / "bin/tmp_build/";
        fs::create_directories(bareSources);
        fs::create_directories(bareGame / "Assets/Scripts");
        fs::copy_file(Game::Root() / "Assets/Scripts/ScriptCore.dll", bareGame / "Assets/Scripts/ScriptCore.dll");
        for (const auto& file : fs::directory_iterator(Game::Sources()))
            if (file.is_regular_file()) fs::copy_file(file.path(), bareSources / file.path().filename());
        const std::vector<std::string> bareBuild = {ManagedBuildTool(), "/nologo", "/v:minimal", "/p:Configuration=Debug",
                                                    "/p:OutputPath=" + bareOutput.string(),
                                                    "/p:IntermediateOutputPath=" + (bareOutput / "obj/").string(),
                                                    (bareSources / "SandBox.csproj").string()};

        int version = 1;
        // Round 0 warms both sides up (the first run of the tool reads everything from disk) and is not counted.
        for (int round = 0; ok && round <= Rounds; ++round) {
            ++version;
            const std::uint64_t before = GetHotReloadCounts().reloads;
            const auto saved = Clock::now();
            Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version));
            if (!Game::RunUntil([&] { return RunningVersion() == version; }, std::chrono::seconds(30)) ||
                GetHotReloadCounts().reloads != before + 1) {
                problem = "the game did not run the saved code of round " + std::to_string(round);
                ok = false;
                break;
            }
            const double reloadMs = Ms(Clock::now() - saved).count();
            Game::RunFor(std::chrono::milliseconds(100)); // the watcher settles before the next save

            Write(bareSources / "Probe.cs", reload::ProbeSource(version));
            const auto started = Clock::now();
            const ProcessResult built = RunProcess(bareBuild);
            const double bareMs = Ms(Clock::now() - started).count();
            if (!built.Succeeded() || !fs::exists(bareOutput / "SandBox.dll")) {
                problem = "the bare build failed: " + built.error;
                ok = false;
                break;
            }
            if (round == 0) continue;
            reloads.push_back(reloadMs);
            bare.push_back(bareMs);
        }
        Game::Stop();
    }
    if (!ok) {
        std::cerr << "bench_hot_reload: " << problem << " (the engine's output is in " << log.string() << ")\n";
        return 1;
    }
    const double reloadMedian = Median(reloads), bareMedian = Median(bare);
    std::printf("save to the new code's first OnUpdate: %.0f ms (median of %d; min %.0f, max %.0f)\n", reloadMedian,
                Rounds, *std::min_element(reloads.begin(), reloads.end()),
                *std::max_element(reloads.begin(), reloads.end()));
    std::printf("bare %s on the same change: %.0f ms (median; min %.0f, max %.0f)\n", ManagedBuildTool().c_str(),
                bareMedian, *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("ratio: %.3f\n", reloadMedian / bareMedian);
    return 0;
}
