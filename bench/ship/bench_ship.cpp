// The script runtime's start in a shipped game (Mono's runtime and class libraries from the package's
// bin/mono, with its own configuration) against the same start in the game folder (the system's
// Mono), on the demo game and its package, in the same run. Each start is a process of its own: a
// process starts Mono once. Prints "ratio: X" (shipped over game folder, medians) last.
// Both run the same instructions; a machine that has made Mono an ahead-of-time image of mscorlib
// (/usr/lib/mono/aot-cache/, which no package installs) starts the game folder faster, and the
// package, which carries no such image, shows it.
//
//   bench_ship                      the benchmark
//   bench_ship --start BIN RESULT   one start with BIN as the working directory; writes
//                                   "CLASSES NANOSECONDS" to RESULT (run it under callgrind to
//                                   count the start's instructions)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "scripting/ScriptHost.h"

using namespace vesk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int Rounds = 15;

struct Start {
    std::size_t classes = 0;
    double milliseconds = 0;
};

// The start itself, in this process.
int StartOnce(const fs::path& bin, const fs::path& result) {
    std::error_code error;
    fs::current_path(bin, error);
    if (error) return 1;
    // The runtime's own lines would bury the figures.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    const auto started = Clock::now();
    ScriptHost::StartRuntime();
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
    const bool running = ScriptHost::IsRunning();
    const std::size_t classes = ScriptHost::ClassCount();
    ScriptHost::StopRuntime();
    std::ofstream(result) << classes << " " << nanoseconds << "\n";
    return running ? 0 : 1;
}

bool RunStart(const std::string& self, const fs::path& bin, const fs::path& result, Start& start) {
    fs::remove(result);
    if (!RunProcess({self, "--start", bin.string(), result.string()}).Succeeded()) return false;
    std::ifstream file(result);
    long long nanoseconds = 0;
    if (!(file >> start.classes >> nanoseconds)) return false;
    start.milliseconds = nanoseconds / 1e6;
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--start") return StartOnce(argv[2], argv[3]);
    const std::string self = fs::canonical("/proc/self/exe").string();

    std::string pattern = (fs::temp_directory_path() / "vesk-bench-ship-XXXXXX").string();
    const fs::path scratch = mkdtemp(pattern.data());
    const fs::path package = scratch / "quillfern";
    const fs::path result = scratch / "start.txt";
    const std::string command = "VESK_BUILD_DIR='" + std::string(VESK_BUILD_DIR) + "' '" + VESK_SOURCE_DIR +
                                "/tools/package-game.sh' '" + VESK_GAME_DIR + "' '" + package.string() +
                                "' >'" + (scratch / "package.log").string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "bench_ship: the demo did not package (see " << (scratch / "package.log").string()
                  << ")\n";
        return 1;
    }

    std::vector<double> shipped, folder;
    std::size_t shippedClasses = 0, folderClasses = 0;
    // Round 0 warms both sides up (the files are read from disk the first time) and is not counted.
    for (int round = 0; round <= Rounds; ++round) {
        Start fromPackage, fromFolder;
        // The two take turns at going first: the second of a pair starts on a machine the first warmed.
        const bool packageFirst = round % 2 == 0;
        const auto startPackage = [&] { return RunStart(self, package / "bin", result, fromPackage); };
        const auto startFolder = [&] {
            return RunStart(self, fs::path(VESK_GAME_DIR) / "bin", result, fromFolder);
        };
        if (!(packageFirst ? startPackage() && startFolder() : startFolder() && startPackage())) {
            std::cerr
                << "bench_ship: a start of the script runtime failed (run bench_ship --start BIN FILE)\n";
            fs::remove_all(scratch);
            return 1;
        }
        shippedClasses = fromPackage.classes;
        folderClasses = fromFolder.classes;
        if (round == 0) continue;
        shipped.push_back(fromPackage.milliseconds);
        folder.push_back(fromFolder.milliseconds);
    }
    fs::remove_all(scratch);
    if (shippedClasses == 0 || shippedClasses != folderClasses) {
        std::cerr << "bench_ship: the shipped game found " << shippedClasses
                  << " script classes, the game folder " << folderClasses << "\n";
        return 1;
    }
    std::printf(
        "script runtime start, shipped game: %.1f ms (median of %d; min %.1f, max %.1f), %zu classes\n",
        Median(shipped), Rounds, *std::min_element(shipped.begin(), shipped.end()),
        *std::max_element(shipped.begin(), shipped.end()), shippedClasses);
    std::printf("script runtime start, game folder:  %.1f ms (median; min %.1f, max %.1f)\n", Median(folder),
                *std::min_element(folder.begin(), folder.end()),
                *std::max_element(folder.begin(), folder.end()));
    std::printf("ratio: %.3f\n", Median(shipped) / Median(folder));
    return 0;
}
