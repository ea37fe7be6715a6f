/*
 * Sets up and tears down an OpenGL context through EGL with no window or surface behind it.
 * StartHeadlessGL gets a display, initialises it, selects desktop OpenGL, then creates a context
 * and makes it current; a step that fails leaves its reason in the caller's string and undoes the
 * earlier ones. The display and context are kept in two variables shared by the whole process,
 * which also tell StopHeadlessGL how much there is to release.
 */
#include "platform/HeadlessGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace vesk {

namespace {
EGLDisplay display = EGL_NO_DISPLAY;
EGLContext context = EGL_NO_CONTEXT;

// eglGetError reports only the most recent EGL call, so the text has to be built before
// StopHeadlessGL makes further calls.
std::string EglErrorText() {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(eglGetError()));
    return text;
}

// The surfaceless display through the platform extension, which a plain eglGetDisplay does not give.
EGLDisplay SurfacelessDisplay() {
    // Extension functions are looked up at run time; a null result means EGL does not offer this
    // one.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}
} // namespace

bool StartHeadlessGL(std::string& failure) {
    if (context != EGL_NO_CONTEXT) return true;
    display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        failure = "EGL has no surfaceless display (is libegl-mesa0 installed?)";
        return false;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        failure = "EGL could not be initialised (error " + EglErrorText() + ")";
        // Nothing was initialised, so the display is forgotten here and StopHeadlessGL has nothing
        // to terminate.
        display = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        failure = "EGL offers no desktop OpenGL (error " + EglErrorText() + ")";
        StopHeadlessGL();
        return false;
    }
    // Tries 4.5 first, then 3.3; the minor number picks the major one.
    for (const EGLint minor : {5, 3}) {
        const EGLint major = minor == 5 ? 4 : 3;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context != EGL_NO_CONTEXT) break;
    }
    if (context == EGL_NO_CONTEXT) {
        failure = "EGL could not make an OpenGL core context (error " + EglErrorText() + ")";
        StopHeadlessGL();
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        failure = "the EGL context could not be made current (error " + EglErrorText() + ")";
        StopHeadlessGL();
        return false;
    }
    return true;
}

void StopHeadlessGL() {
    if (display == EGL_NO_DISPLAY) return;
    // The context is detached first, because EGL puts off destroying one that is still current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    context = EGL_NO_CONTEXT;
    eglTerminate(display);
    display = EGL_NO_DISPLAY;
}

GLProcedure HeadlessProcAddress(const char* name) {
    return eglGetProcAddress(name);
}

} // namespace vesk
