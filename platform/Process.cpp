#include "platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>

extern char** environ;

namespace vesk {
namespace {

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

ProcessResult Failure(ProcessStatus status, std::string error) {
    ProcessResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return Failure(ProcessStatus::NotStarted, "no program given");

    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    // The child writes straight to the inherited descriptors; what we buffered must come first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    // The program starts with every signal at its default action and none blocked, as from a
    // terminal, whatever this process ignores or blocks on the calling thread.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int spawnError = posix_spawnp(&child, arguments[0], nullptr, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0)
        return Failure(ProcessStatus::NotStarted, "cannot start " + Quoted(argv[0]) + ": " + ErrnoText(spawnError));

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited == -1 && errno == EINTR);
    if (waited == -1)
        return Failure(ProcessStatus::WaitFailed, "cannot wait for " + Quoted(argv[0]) + ": " + ErrnoText(errno));

    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* description = sigdescr_np(signal);
        ProcessResult result = Failure(ProcessStatus::Signalled,
                                       Quoted(argv[0]) + " was ended by signal " + std::to_string(signal) + " (" +
                                           (description ? description : "unknown signal") + ")");
        result.signal = signal;
        return result;
    }
    ProcessResult result;
    result.status = ProcessStatus::Exited;
    result.exitCode = WEXITSTATUS(status);
    return result;
}

} // namespace vesk
