/*
 * Runs a private X server and, on request, a window manager, and finds windows on that display
 * through shell tools. The constructor learns the display number from a pipe, and the later
 * commands get it through Environment. Ready turns true only when every requested part has
 * started, so callers need to check it first.
 */
#include "tests/support/XSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>


namespace {
// Escapes `text` for a shell extended regular expression matching it whole.
std::string ExactPattern(const std::string& text) {
    // The anchors make the search match whole names: "Game (1)" becomes "^Game \(1\)$".
    std::string pattern = "^";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}
} // namespace

XSession::XSession(bool withWindowManager, const std::string& screen) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    server = fork();
    if (server == 0) {
        // The server picks a free display number and writes it to the pipe.
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        close(pipeEnds[0]);
        // The write end stays open across execl, so the server can use it under the same number.
        const std::string fd = std::to_string(pipeEnds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
              "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, the read loop below sees end of file if the server exits
    // without writing a number, instead of blocking forever.
    close(pipeEnds[1]);
    std::string number;
    char c;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeEnds[0]);
    if (server < 0 || number.empty()) return;
    // Must be set before the window manager starts, because Environment hands it on: "5" becomes
    // ":5".
    display = ":" + number;

    if (withWindowManager) {
        windowManager = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox"},
                                                       std::filesystem::temp_directory_path(), Environment());
        // wmctrl -m succeeds once a window manager answers. After ten seconds without one, ready
        // stays false.
        if (!WaitUntil([this] { return Run("wmctrl -m >/dev/null 2>&1").status == 0; },
                       std::chrono::seconds(10)))
            return;
    }
    ready = true;
}

XSession::~XSession() {
    // Stops the window manager while its display still exists.
    windowManager.reset();
    if (server > 0) {
        kill(server, SIGTERM);
        int raw = 0;
        // The server gets five seconds to end by itself after SIGTERM; the poll also collects it.
        // Only then is it killed.
        if (!WaitUntil([&] { return waitpid(server, &raw, WNOHANG) == server; }, std::chrono::seconds(5))) {
            kill(server, SIGKILL);
            waitpid(server, &raw, 0);
        }
    }
}

CommandResult XSession::Run(const std::string& command) const {
    return RunCommand(command, Environment());
}

std::optional<std::string> XSession::FindWindow(const std::string& name,
                                                std::chrono::milliseconds timeout) const {
    std::string found;
    WaitUntil(
        [&] {
            const CommandResult search =
                Run("xdotool search --name '" + ExactPattern(name) + "' 2>/dev/null");
            // Focus and close requests go through the window manager, so with one the window
            // counts once the manager lists it (other X windows may carry the same name).
            const std::string managed = windowManager ? Run("wmctrl -l 2>/dev/null").output : std::string();
            std::istringstream ids(search.output);
            for (std::string id; ids >> id;) {
                char hex[32];
                // xdotool prints ids in decimal and wmctrl in padded hexadecimal, so 4194305 is
                // looked up as "0x00400001 ". The trailing space makes the id end there.
                std::snprintf(hex, sizeof hex, "0x%08lx ", std::stoul(id));
                if (!windowManager || managed.find(hex) != std::string::npos) {
                    found = id;
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (found.empty()) return std::nullopt;
    return found;
}
