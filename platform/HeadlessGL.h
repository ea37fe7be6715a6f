#pragma once
// An OpenGL core context without a display server: Mesa's surfaceless EGL platform (llvmpipe).
// There is no default framebuffer; the engine draws into one of its own (SetOffscreenWindow).
#include <string>

namespace vesk {

// Makes a 4.5 (else 3.3) core context current on the calling thread. False, with `failure`
// saying which step failed, when EGL offers none.
bool StartHeadlessGL(std::string& failure);
// Releases the context and the display; nothing when none was made.
void StopHeadlessGL();

using GLProcedure = void (*)();
// An entry point of the current headless context, for the GL loader.
GLProcedure HeadlessProcAddress(const char* name);

} // namespace vesk
