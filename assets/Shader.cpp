/*
 * Turns a pair of GLSL source files into one linked GL program and sets its uniforms. Loading runs
 * read, compile, link, and only a fully linked result replaces the program held, so a failed load
 * leaves the earlier one usable. The setters look a name up on each call and write to the program
 * in use, so Use comes first.
 */
#include "assets/Shader.h"

#include "platform/FileText.h"
#include "platform/Log.h"

namespace vesk {

namespace {

// The stage object, or 0 after writing `failureHeading` and the info log to standard error.
GLuint CompileStage(GLenum kind, const std::string& source, const char* failureHeading) {
    const GLuint stage = glCreateShader(kind);
    const char* text = source.c_str();
    // The null length array makes GL read up to the terminating zero, so a zero byte inside the
    // file would end the source there.
    glShaderSource(stage, 1, &text, nullptr);
    glCompileShader(stage);
    GLint ok = 0;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(stage, sizeof log, nullptr, log);
        LogRaw(LogLevel::Error, failureHeading, log);
        glDeleteShader(stage);
        return 0;
    }
    return stage;
}

} // namespace

bool Shader::LoadFromFile(const std::string& basePath) {
    std::string vertexSource, fragmentSource;
    if (!ReadWholeFile(basePath + ".vert", vertexSource) || !ReadWholeFile(basePath + ".frag", fragmentSource)) {
        LogRaw(LogLevel::Error, "ERROR::SHADER::FILE_NOT_SUCCESFULLY_READ");
        return false;
    }

    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, vertexSource, "ERROR::SHADER::VERTEX::COMPILATION_FAILED\n");
    if (vertex == 0) return false;
    const GLuint fragment =
        CompileStage(GL_FRAGMENT_SHADER, fragmentSource, "ERROR::SHADER::FRAGMENT::COMPILATION_FAILED\n");
    if (fragment == 0) {
        glDeleteShader(vertex);
        return false;
    }

    const GLuint linked = glCreateProgram();
    glAttachShader(linked, vertex);
    glAttachShader(linked, fragment);
    glLinkProgram(linked);
    // Attached stages are only flagged here; GL frees them once the program is deleted.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetProgramInfoLog(linked, sizeof log, nullptr, log);
        LogRaw(LogLevel::Error, "ERROR::SHADER::PROGRAM::LINKING_FAILED\n", log);
        glDeleteProgram(linked);
        return false;
    }
    Release();
    program = linked;
    return true;
}

// Zeroing the handle makes a repeated call harmless; the GL context must still be current.
void Shader::Release() {
    if (program != 0) glDeleteProgram(program);
    program = 0;
}

void Shader::Use() const { glUseProgram(program); }

GLint Shader::Location(const char* name) const { return program ? glGetUniformLocation(program, name) : -1; }

void Shader::SetInt(const char* name, int value) const {
    if (const GLint at = Location(name); at >= 0) glUniform1i(at, value);
}

void Shader::SetFloat(const char* name, float value) const {
    if (const GLint at = Location(name); at >= 0) glUniform1f(at, value);
}

void Shader::SetVec2(const char* name, vec2 value) const {
    if (const GLint at = Location(name); at >= 0) glUniform2f(at, value.x, value.y);
}

// GL_FALSE means no transpose: value.m is read column by column, so elements 12 to 14 are the
// translation.
void Shader::SetMat4(const char* name, const mat4& value) const {
    if (const GLint at = Location(name); at >= 0) glUniformMatrix4fv(at, 1, GL_FALSE, value.m);
}

} // namespace vesk
