#pragma once
// A private X display (Xvfb, never reset between clients) for one test, optionally with the openbox window
// manager (focus, iconify and close requests need one). Tests running at the same time do not share a screen.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"


class XSession {
public:
    explicit XSession(bool withWindowManager = true, const std::string& screen = "1280x720x24");
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ready() const { return ready; }
    const std::string& Display() const { return display; }
    std::map<std::string, std::string> Environment() const { return {{"DISPLAY", display}}; }
    // A shell command with DISPLAY set to this session.
    CommandResult Run(const std::string& command) const;
    // The id (decimal) of a window whose name is exactly `name`, once one exists within `timeout`
    // and, with a window manager, is managed by it.
    std::optional<std::string> FindWindow(const std::string& name, std::chrono::milliseconds timeout) const;

private:
    pid_t server = -1;
    std::unique_ptr<ChildProcess> windowManager;
    std::string display;
    bool ready = false;
};
