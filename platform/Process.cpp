#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring> // sigdescr_np
#include <iostream>
#include <system_error>

extern char** environ;

namespace vesk {
namespace {

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool IsExecutableFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// 0 when `program` names an executable file, directly (it holds a '/') or through the PATH, else
// the reason it does not. Checked before spawning, because a spawn whose program cannot be run may
// also show up as a child that exits 127 (under valgrind, for one), not as a spawn error.
int FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (IsExecutableFile(program)) return 0;
        return access(program.c_str(), F_OK) == 0 ? EACCES : ENOENT;
    }
    const char* searchPath = std::getenv("PATH");
    const std::string directories = searchPath ? searchPath : "/bin:/usr/bin";
    int reason = ENOENT;
    for (std::size_t start = 0; start <= directories.size();) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::string directory = directories.substr(start, end - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        if (IsExecutableFile(candidate)) return 0;
        if (access(candidate.c_str(), F_OK) == 0) reason = EACCES;
        start = end + 1;
    }
    return reason;
}

// Everything written to `descriptor` until every writer has closed it.
void ReadUntilClosed(int descriptor, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return;
        }
    }
}

ProcessResult Failure(ProcessStatus status, std::string error) {
    ProcessResult result;
    result.status = status;
    result.error = std::move(error);
    return result;
}

} // namespace

bool CanRunProgram(const std::string& program) { return !program.empty() && FindProgram(program) == 0; }

ProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty() || argv.front().empty()) return Failure(ProcessStatus::NotStarted, "no program given");

    if (const int missing = FindProgram(argv[0]))
        return Failure(ProcessStatus::NotStarted, "cannot start " + Quoted(argv[0]) + ": " + ErrnoText(missing));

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

    // Both output streams of the program into one pipe, so its lines keep their order.
    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            return Failure(ProcessStatus::NotStarted,
                           "cannot start " + Quoted(argv[0]) + ": " + ErrnoText(errno));
        }
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    }

    pid_t child = -1;
    const int spawnError =
        posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output) {
        close(pipeEnds[1]);
        if (spawnError == 0) ReadUntilClosed(pipeEnds[0], *output);
        close(pipeEnds[0]);
    }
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
