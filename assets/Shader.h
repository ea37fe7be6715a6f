#pragma once
// One linked GLSL program built from "<base>.vert" and "<base>.frag".
#include <string>

#include <glad/gl.h>

#include "assets/IAsset.h"
#include "platform/Math.h"

namespace vesk {

class Shader : public IAsset {
public:
    // Reads, compiles and links both stages; failures go to standard error.
    bool LoadFromFile(const std::string& basePath) override;
    // Deletes the program (the graphics manager calls this at shutdown, while the context lives).
    void Release();

    void Use() const;
    // -1 when the program has no active uniform of that name.
    GLint Location(const char* name) const;
    bool Has(const char* name) const { return Location(name) >= 0; }

    // Setters act on the program in use; a uniform the program lacks is skipped.
    void SetInt(const char* name, int value) const;
    void SetFloat(const char* name, float value) const;
    void SetVec2(const char* name, vec2 value) const;
    void SetMat4(const char* name, const mat4& value) const;

    GLuint program = 0;
};

} // namespace vesk
