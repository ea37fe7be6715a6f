#pragma once
// GL limits the renderer depends on, queried once with the context current.
#include <string>

#include "assets/TextureArrays.h"

namespace vesk {

struct GLLimits {
    int maxArrayTextureLayers = 0;
    int maxTextureSize = 0;
    int maxRenderbufferSize = 0;
    int maxTextureImageUnits = 0;         // fragment stage
    int maxCombinedTextureImageUnits = 0;
    bool queried = false;
};

// Queries the limits (first call only) and reports to the log every fixed need of the renderer that
// the limits cannot meet. The process has one GL, so the limits are queried once.
const GLLimits& QueryGLLimits();
// What texture arrays must respect of the limits.
inline TextureArrayLimits ArrayLimits(const GLLimits& limits) {
    return {limits.maxArrayTextureLayers, limits.maxTextureSize};
}
const GLLimits& GetGLLimits();

// False, with a "[GLLimits] " line naming `what`, when the request exceeds the queried limits.
bool CheckTextureUnits(int units, const std::string& what);
bool CheckTextureSize(int width, int height, const std::string& what);

} // namespace vesk
