/*
 * Holds the GL's size and unit limits for the whole process and checks requests against them.
 * QueryGLLimits fills the shared values once and needs a current GL context; until then the checks
 * let every request pass. A request that is too large is logged and answered with false, and the
 * caller decides what to do.
 */
#include "render/GLLimits.h"

#include <algorithm>

#include <glad/gl.h>

#include "assets/TextureArrays.h"
#include "platform/Log.h"

namespace vesk {

namespace {

GLLimits& limits() {
    static GLLimits values;
    return values;
}

int Query(GLenum name) {
    // Stays 0 when the GL rejects the name, as glGetIntegerv then writes nothing.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

const GLLimits& QueryGLLimits() {
    GLLimits& l = limits();
    if (l.queried) return l;
    l.maxArrayTextureLayers = Query(GL_MAX_ARRAY_TEXTURE_LAYERS);
    l.maxTextureSize = Query(GL_MAX_TEXTURE_SIZE);
    l.maxRenderbufferSize = Query(GL_MAX_RENDERBUFFER_SIZE);
    l.maxTextureImageUnits = Query(GL_MAX_TEXTURE_IMAGE_UNITS);
    l.maxCombinedTextureImageUnits = Query(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    // Set before the check below, which would otherwise pass without comparing anything.
    l.queried = true;

    // Every batch draw binds all texture-array slots at once, one unit each.
    CheckTextureUnits(MaxTextureArrays, "binding every texture array for a batch draw");
    // The first array of each size starts with this many layers.
    if (l.maxArrayTextureLayers < InitialArrayCapacity)
        Log(LogLevel::Warning, "GLLimits", "Texture arrays start with ", InitialArrayCapacity,
            " layers, the GL allows ", l.maxArrayTextureLayers);
    return l;
}

const GLLimits& GetGLLimits() { return limits(); }

bool CheckTextureUnits(int units, const std::string& what) {
    const GLLimits& l = limits();
    if (!l.queried) return true;
    // The units must fit both the fragment stage and the total over all stages.
    const int available = std::min(l.maxTextureImageUnits, l.maxCombinedTextureImageUnits);
    if (units <= available) return true;
    Log(LogLevel::Warning, "GLLimits", what, " needs ", units, " texture units, the GL offers ", available);
    return false;
}

bool CheckTextureSize(int width, int height, const std::string& what) {
    const GLLimits& l = limits();
    if (!l.queried) return true;
    // The smaller limit, so a size that passes suits a texture and a renderbuffer alike.
    const int largest = std::min(l.maxTextureSize, l.maxRenderbufferSize);
    if (width <= largest && height <= largest) return true;
    Log(LogLevel::Warning, "GLLimits", what, " is ", width, "x", height, ", larger than the GL limit of ",
        largest);
    return false;
}

} // namespace vesk
