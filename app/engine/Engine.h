#pragma once

#include <string>
#include <vector>

#include "app/RunOptions.h"

namespace vesk {

// The engine's process: start-up of every subsystem, the focused main loop, shutdown.

// Starts every subsystem in order. False when the window or its GL context could not be made
// (the reason is already on the standard error stream); the loop must then not be entered.
bool StartEngine(const RunOptions& options = {});
// Runs frames until the window is closed or a quit is requested, then exits the current scene.
void RunMainLoop();
// Releases everything StartEngine set up, in order.
void ShutDownEngine();
// Start-up, loop, shutdown: the process exit status (the one a script quit with, 0 by default; 1 when
// start-up failed; 2 for a bad command line). `arguments` leave out the program's name.
int RunEngine(const std::vector<std::string>& arguments = {});

} // namespace vesk
