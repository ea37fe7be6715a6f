#pragma once
// The window of a run without a display server: an offscreen framebuffer of the configured size on
// a surfaceless EGL context, always focused, never resized, with no cursor.
#include <string>

#include "platform/Window.h"

namespace vesk {

class HeadlessWindow {
public:
    HeadlessWindow() = default;
    // Makes the context current, loads the GL entry points and the framebuffer; on failure `failure`
    // says what went wrong and nothing stays made.
    bool Open(WindowSize size, std::string& failure);
    ~HeadlessWindow();
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    unsigned framebuffer = 0;
    unsigned colour = 0;
    unsigned depth = 0;
    WindowSize size;

private:
    void Close();
};

} // namespace vesk
