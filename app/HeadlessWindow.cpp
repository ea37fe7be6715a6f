/*
 * Builds a framebuffer object that stands in for a window's default framebuffer and registers it
 * as the offscreen window. Open works in a fixed order: EGL context, GL entry points, size check,
 * renderbuffers, framebuffer, registration; a failure after the context starts undoes what was
 * made. Close serves both the destructor and the last failure path.
 */
#include "app/HeadlessWindow.h"

#include <glad/gl.h>

#include "platform/HeadlessGL.h"

namespace vesk {

bool HeadlessWindow::Open(WindowSize wanted, std::string& failure) {
    if (wanted.width <= 0 || wanted.height <= 0) {
        failure =
            "the window size is " + std::to_string(wanted.width) + " x " + std::to_string(wanted.height);
        return false;
    }
    if (!StartHeadlessGL(failure)) return false;
    // Needs the context that StartHeadlessGL made; the gl calls below go through the pointers
    // loaded here.
    if (!gladLoadGL(HeadlessProcAddress)) {
        failure = "the OpenGL entry points could not be loaded for the EGL context";
        StopHeadlessGL();
        return false;
    }
    // The limit holds per side and is asked before anything is allocated, so stopping the context
    // is enough to clean up here.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    if (wanted.width > largest || wanted.height > largest) {
        failure = "the window size " + std::to_string(wanted.width) + " x " + std::to_string(wanted.height) +
                  " is larger than the driver's largest framebuffer (" + std::to_string(largest) + ")";
        StopHeadlessGL();
        return false;
    }
    size = wanted;
    // Colour and depth, as a window's default framebuffer has.
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.width, size.height);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.width, size.height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        failure = "the offscreen framebuffer is not complete";
        Close();
        return false;
    }
    glViewport(0, 0, size.width, size.height);
    glEnable(GL_DEPTH_TEST); // as a new window's context has it
    SetOffscreenWindow(size, framebuffer);
    return true;
}

HeadlessWindow::~HeadlessWindow() {
    Close();
}

void HeadlessWindow::Close() {
    // The objects are deleted while the context still exists, so StopHeadlessGL comes last. Zeroed
    // names keep a second Close, such as the destructor's after a failed Open, from deleting
    // again.
    if (framebuffer || colour || depth) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        if (colour) glDeleteRenderbuffers(1, &colour);
        if (depth) glDeleteRenderbuffers(1, &depth);
        framebuffer = colour = depth = 0;
        // Framebuffer 0 replaces the deleted name in the registration.
        SetOffscreenWindow(size, 0);
    }
    StopHeadlessGL();
}

} // namespace vesk
