#pragma once
// Running another program and waiting for it (the managed build runs the build tool this way).
#include <string>
#include <vector>

namespace vesk {

enum class ProcessStatus {
    Exited,     // the program ran and exited; `exitCode` holds its code
    NotStarted, // the program could not be started (not found, not executable, no argument vector)
    Signalled,  // a signal ended the program; `signal` holds it
    WaitFailed, // the program was started but its end could not be observed
};

struct ProcessResult {
    ProcessStatus status = ProcessStatus::NotStarted;
    int exitCode = -1;  // when Exited
    int signal = 0;     // when Signalled
    std::string error;  // a readable reason when not Exited, e.g. "cannot start \"xbuild\": No such file or directory"

    bool Succeeded() const { return status == ProcessStatus::Exited && exitCode == 0; }
};

// Runs argv[0], found on the PATH when it holds no '/', with the arguments argv[1...] passed as
// they are (no shell: blanks, quotes and '$' are plain characters). The program inherits the
// environment and the working directory; the call blocks until it ends. Without `output` it
// inherits the standard streams; with it, what the program writes to its standard output and
// standard error is read, in the order written, into `*output` instead.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether RunProcess could start `program`: an executable file, named directly or found on the PATH.
bool CanRunProgram(const std::string& program);

} // namespace vesk
