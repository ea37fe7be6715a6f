/*
 * Starts programs for tests and collects their output and exit status. A ChildProcess sends both
 * streams to temporary files created before the fork, so the parent can read them while the
 * program runs. Running collects the ended child once and stores its status, on which Wait and the
 * destructor rely. RunCommand instead blocks on a shell pipe until the command is done.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "tests/support/GameFolder.h"


namespace fs = std::filesystem;

namespace {
fs::path TemporaryFile(const char* stem) {
    // mkstemp replaces the X characters in place and creates the file, so the string then holds
    // the real name. The descriptor is closed because the child opens the file by name.
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    return pattern;
}

// Folds both endings into one number: exit code 3 gives 3, an end by SIGKILL gives -9.
int DecodeStatus(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                           const std::map<std::string, std::string>& environment)
    : outputFile(TemporaryFile("vesk-out")), errorFile(TemporaryFile("vesk-err")) {
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the execv call.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        const int out = open(outputFile.c_str(), O_WRONLY | O_TRUNC);
        const int err = open(errorFile.c_str(), O_WRONLY | O_TRUNC);
        // _exit skips the exit handlers and stream buffers copied from the test program, which
        // must not run twice.
        if (out < 0 || err < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Does not search PATH, so the first argument must be a path. It returns only on failure.
        execv(argv[0], argv.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        kill(pid, SIGKILL);
        // Collects the killed child, so that no zombie process remains.
        Wait(std::chrono::seconds(5));
    }
    std::error_code error;
    fs::remove(outputFile, error);
    fs::remove(errorFile, error);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    WaitUntil([this] { return !Running(); }, timeout);
    return status;
}

bool ChildProcess::Running() {
    // A collected child must not be waited for again, as the system may reuse its id.
    if (status) return false;
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == pid) {
        status = DecodeStatus(raw);
        return false;
    }
    return true;
}

std::string ChildProcess::Output() const {
    return ReadFile(outputFile);
}
std::string ChildProcess::ErrorOutput() const {
    return ReadFile(errorFile);
}

CommandResult RunCommand(const std::string& command, const std::map<std::string, std::string>& environment) {
    // Builds assignments in front of the command: DISPLAY with value :5 gives DISPLAY=':5' and
    // then the command.
    std::string line;
    for (const auto& [name, value] : environment)
        line += name + "='" + value + "' ";
    line += command;
    CommandResult result;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    result.status = DecodeStatus(pclose(pipe));
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Tested before the deadline, so the condition is tried at least once even with a zero
        // timeout.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
