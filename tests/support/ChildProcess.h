#pragma once
// A program started by a test, with its own working directory and environment additions; its
// standard output and error streams go to files that the test reads while it runs.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>


class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess(); // kills the program if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit status once the program has ended within `timeout`; -(signal) when a signal ended it.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    bool Running();
    std::string Output() const;      // standard output so far
    std::string ErrorOutput() const; // standard error so far

private:
    pid_t pid = -1;
    std::optional<int> status;
    std::filesystem::path outputFile, errorFile;
};

// Runs `command` through the shell with the given environment additions; its exit status and
// standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command,
                         const std::map<std::string, std::string>& environment = {});

// Polls `condition` every 50 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
