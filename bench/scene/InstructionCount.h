#pragma once
// Instructions of marked regions of a benchmark, counted by callgrind. The benchmark runs itself
// again under valgrind with instrumentation off and an argument of its choice; in that child each
// region is bracketed by CountRegion, which leaves one callgrind dump named after the region.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <valgrind/callgrind.h>

namespace bench {

inline bool UnderValgrind() { return RUNNING_ON_VALGRIND != 0; }

// Counts the instructions of `run` when the program runs under callgrind; just runs it otherwise.
template <typename Run> void CountRegion(const char* name, Run&& run) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    run();
    CALLGRIND_DUMP_STATS_AT(name);
    CALLGRIND_STOP_INSTRUMENTATION;
}

// Runs this program under callgrind with `argument` and returns the instruction total of each
// region it counted, by name. Empty when valgrind is missing or the child failed.
inline std::map<std::string, long long> CountInChild(const char* argument) {
    namespace fs = std::filesystem;
    std::map<std::string, long long> totals;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return totals;
    self[length] = 0;
    char folderTemplate[] = "/tmp/vesk_count_XXXXXX";
    if (!mkdtemp(folderTemplate)) return totals;
    const fs::path folder = folderTemplate;
    const std::string command = "valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=" +
                                (folder / "count.%p").string() + " '" + self + "' " + argument + " >" +
                                (folder / "log").string() + " 2>&1";
    if (std::system(command.c_str()) == 0) {
        for (const auto& dump : fs::directory_iterator(folder)) {
            if (dump.path().filename().string().rfind("count.", 0) != 0) continue;
            std::ifstream in(dump.path());
            std::string line, name;
            long long total = -1;
            const std::string trigger = "desc: Trigger: Client Request: ";
            while (std::getline(in, line)) {
                if (line.rfind(trigger, 0) == 0) name = line.substr(trigger.size());
                else if (line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + 7);
                else if (line.rfind("summary:", 0) == 0 && total < 0) total = std::atoll(line.c_str() + 8);
            }
            if (!name.empty() && total >= 0) totals[name] = total;
        }
    } else {
        std::ifstream log(folder / "log");
        std::string line;
        std::fprintf(stderr, "callgrind run failed:\n");
        while (std::getline(log, line)) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    std::error_code error;
    fs::remove_all(folder, error);
    return totals;
}

} // namespace bench
