#pragma once

namespace vesk {

// The engine's process: start-up of every subsystem, the focused main loop, shutdown.

// Starts every subsystem in order. False when the window or its GL context could not be made
// (the reason is already on the standard error stream); the loop must then not be entered.
bool StartEngine();
// Runs frames until the window is closed or a quit is requested, then exits the current scene.
void RunMainLoop();
// Releases everything StartEngine set up, in order.
void ShutDownEngine();
// Start-up, loop, shutdown: the process exit status (0, or 1 when start-up failed).
int RunEngine();

} // namespace vesk
