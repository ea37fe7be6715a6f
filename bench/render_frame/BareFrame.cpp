/*
 * Draws a fixed world of sprites plus its post passes with plain GL, as the yardstick for a frame.
 * The constructor copies batch geometry into buffers, splits it into runs per image array, and
 * builds the programs with their uniforms. Draw then sends data one way: runs into the Scene
 * layer, a bright horizontal blur into BlurH, a vertical blur into BlurV, and both composed into
 * the window. DrawPicking reuses the same vertex arrays for a separate layer. All of it needs the
 * GL context current, and the image arrays must outlive the object, which keeps only their names.
 */
#include "bench/render_frame/BareFrame.h"

#include <cstddef>
#include <cstdint>
#include <iostream>

#include "assets/TextureArrays.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// The layer is an integer, which GLSL cannot interpolate, so it has to be flat. Its value then
// comes from the triangle's provoking vertex, by GL's default the last one.
constexpr const char* SpriteVertex = R"(#version 450 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 3) in vec2 aUV;
layout(location = 5) in int aLayer;
uniform mat4 view;
uniform mat4 projection;
out vec4 vColour;
out vec2 vUV;
flat out int vLayer;
void main() {
    vColour = aColour;
    vUV = aUV;
    vLayer = aLayer;
    gl_Position = projection * view * vec4(aPosition, 1.0);
})";

// Every sprite of the scene has an image.
constexpr const char* SpriteFragment = R"(#version 450 core
in vec2 vUV;
flat in int vLayer;
out vec4 FragColor;
uniform sampler2DArray image;
void main() { FragColor = texture(image, vec3(vUV, float(vLayer))); })";

// No image is sampled, so a sprite's transparent corners carry its colour as well: the whole quad
// is covered.
constexpr const char* PickingFragment = R"(#version 450 core
in vec4 vColour;
out vec4 FragColor;
void main() { FragColor = vColour; })";

constexpr const char* QuadVertex = R"(#version 450 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUV;
out vec2 vUV;
void main() {
    vUV = aUV;
    gl_Position = vec4(aPosition, 0.0, 1.0);
})";

// Both blurs: nine taps two texels apart, clamped to the image; the first one keeps only bright parts.
constexpr const char* BlurFragment = R"(
in vec2 vUV;
out vec4 FragColor;
uniform sampler2DArray source;
uniform int layer;
const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
vec3 Tap(vec2 uv) {
    vec3 colour = texture(source, vec3(uv, float(layer))).rgb;
#ifdef BRIGHT
    return dot(colour, vec3(0.2126, 0.7152, 0.0722)) > 0.8 ? colour : vec3(0.0);
#else
    return colour;
#endif
}
void main() {
    vec2 size = vec2(textureSize(source, 0).xy);
    vec2 lowest = 0.5 / size;
    vec2 highest = 1.0 - 0.5 / size;
    vec2 step = DIRECTION / size;
    vec3 sum = Tap(vUV) * weights[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = step * float(i) * 2.0;
        sum += Tap(clamp(vUV + offset, lowest, highest)) * weights[i];
        sum += Tap(clamp(vUV - offset, lowest, highest)) * weights[i];
    }
    FragColor = vec4(sum, 1.0);
})";

// Bloom is scaled by 7.0 * 0.02 = 0.14, so a blurred value of 0.5 adds 0.07. The sum is capped at
// 1 before the vignette darkens it; capping afterwards would give a different picture.
constexpr const char* ComposeFragment = R"(#version 450 core
in vec2 vUV;
out vec4 FragColor;
uniform sampler2DArray source;
uniform int sceneLayer;
uniform int blurLayer;
void main() {
    vec3 scene = texture(source, vec3(vUV, float(sceneLayer))).rgb;
    vec3 bloom = texture(source, vec3(vUV, float(blurLayer))).rgb;
    vec3 colour = min(scene + bloom * 7.0 * 0.02, vec3(1.0));
    float shade = smoothstep(0.85, 0.85 - 0.9 * 0.5, distance(vUV, vec2(0.5, 0.34)));
    FragColor = vec4(colour * mix(1.0, shade, 0.8), 1.0);
})";

// A failed compile prints its log to stderr and the stage's name is still returned, so the caller
// gets no other signal.
GLuint Stage(GLenum kind, const std::string& source) {
    const GLuint stage = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(stage, 1, &text, nullptr);
    glCompileShader(stage);
    GLint ok = 0;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(stage, sizeof log, nullptr, log);
        std::cerr << "reference shader: " << log << "\n";
    }
    return stage;
}

// Deleting an attached stage only marks it. GL frees it when the program goes, so the destructor
// has just the programs to delete.
GLuint Program(const std::string& vertexSource, const std::string& fragmentSource) {
    const GLuint vertex = Stage(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = Stage(GL_FRAGMENT_SHADER, fragmentSource);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

// GLSL wants the version line before everything else, so BlurFragment has none and the defines go
// in between. A direction of "1.0, 0.0" becomes vec2(1.0, 0.0), a step of one texel across. With
// BRIGHT the threshold applies to each tap before weighting, not to the blurred sum.
std::string Blur(const char* direction, bool bright) {
    return std::string("#version 450 core\n#define DIRECTION vec2(") + direction + ")\n" +
           (bright ? "#define BRIGHT\n" : "") + BlurFragment;
}

// Sets the uniform without binding the program. GL ignores location -1, so a misspelt or unused
// name passes silently.
void SetInt(GLuint program, const char* name, int value) {
    glProgramUniform1i(program, glGetUniformLocation(program, name), value);
}

// The colour buffers sit on unit 1; unit 0 takes each run's image array.
constexpr int ColourUnit = 1;

} // namespace

// The size, view and projection are fixed here; another window size or camera needs a new object.
// The batches are only read, and glBufferData copies them, so they may change afterwards without
// affecting this picture.
BareFrame::BareFrame(int w, int h, const std::vector<const Batch*>& worldLayers, const mat4& view,
                     const mat4& projection)
    : width(w), height(h) {
    glGenTextures(1, &colourArray);
    glActiveTexture(GL_TEXTURE0 + ColourUnit);
    glBindTexture(GL_TEXTURE_2D_ARRAY, colourArray);
    // The blur passes are as large as their source and step by whole texels, so every tap lands on
    // a texel centre and nearest filtering reads it exactly.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, width, height, TargetCount);
    targets.resize(TargetCount);
    for (int i = 0; i < TargetCount; ++i) {
        glGenFramebuffers(1, &targets[i].fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, targets[i].fbo);
        // The target's index is also its layer in the array, which is why the enum values can be
        // handed to the shaders as layer numbers below.
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colourArray, 0, i);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    for (const Batch* batch : worldLayers) {
        Layer layer;
        glGenVertexArrays(1, &layer.vao);
        glGenBuffers(1, &layer.vbo);
        glGenBuffers(1, &layer.ebo);
        glBindVertexArray(layer.vao);
        glBindBuffer(GL_ARRAY_BUFFER, layer.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch->vertices.size() * sizeof(Vertex)),
                     batch->vertices.data(), GL_STATIC_DRAW);
        // The vertex array records this binding, so it must be bound already; drawing later needs
        // no separate index buffer bind.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, layer.ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch->indices.size() * sizeof(std::uint32_t)),
                     batch->indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = sizeof(Vertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, colour)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, uv)));
        glEnableVertexAttribArray(5);
        glVertexAttribIPointer(5, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, layer)));
        layer.indexCount = static_cast<GLsizei>(batch->indices.size());
        // Sprites of one image array in a row are one draw; a triangle's image is its last vertex's.
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < batch->indices.size(); i += 3) {
            // The array has to come from the same vertex as the flat layer, or a triangle would
            // pair one image's array with another's layer.
            const GLuint texture = RunningGame().graphics.textureArrays[batch->vertices[batch->indices[i + 2]].arraySlot].id;
            if (layer.runs.empty() || layer.runs.back().texture != texture) {
                // A run's length is known only when the next one starts. If the first 1500 indices
                // use one array, then at i = 1500 that run gets count 1500 and the new one starts
                // at byte offset 1500 * 4 = 6000.
                if (!layer.runs.empty()) layer.runs.back().count = static_cast<GLsizei>(i - runStart);
                layer.runs.push_back({texture, 0, reinterpret_cast<const void*>(i * sizeof(std::uint32_t))});
                runStart = i;
            }
        }
        // No later run closes the last one, so it takes the rest: of 3000 indices with runStart
        // 1500, it gets 1500. An empty batch has no runs and draws nothing.
        if (!layer.runs.empty()) layer.runs.back().count = static_cast<GLsizei>(batch->indices.size() - runStart);
        layers.push_back(std::move(layer));
    }
    glBindVertexArray(0);

    // Two triangles over the picture, as x, y, u, v.
    const float quad[24] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    glGenVertexArrays(1, &quadVao);
    glGenBuffers(1, &quadVbo);
    glBindVertexArray(quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each vertex is four floats, 16 bytes, with u and v starting 8 bytes in.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
    glBindVertexArray(0);

    // The image arrays have one level: nearest reads what their mipmap filter reads, without a level
    // worked out per fragment.
    glGenSamplers(1, &imageSampler);
    // While bound to a unit, a sampler object overrides the texture's own filter and wrap
    // settings, so the shared image arrays stay unmodified.
    glSamplerParameteri(imageSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(imageSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(imageSampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(imageSampler, GL_TEXTURE_WRAP_T, GL_REPEAT);

    world = Program(SpriteVertex, SpriteFragment);
    picking = Program(SpriteVertex, PickingFragment);
    brightBlur = Program(QuadVertex, Blur("1.0, 0.0", true));
    verticalBlur = Program(QuadVertex, Blur("0.0, 1.0", false));
    compose = Program(QuadVertex, ComposeFragment);
    SetInt(world, "image", 0);
    for (GLuint program : {world, picking}) {
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, "view"), 1, GL_FALSE, view.m);
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, "projection"), 1, GL_FALSE, projection.m);
    }
    // From here on each pass is told the layer that the pass before it wrote, never the one it
    // writes itself.
    SetInt(brightBlur, "source", ColourUnit);
    SetInt(brightBlur, "layer", Scene);
    SetInt(verticalBlur, "source", ColourUnit);
    SetInt(verticalBlur, "layer", BlurH);
    SetInt(compose, "source", ColourUnit);
    SetInt(compose, "sceneLayer", Scene);
    SetInt(compose, "blurLayer", BlurV);
}

// Run textures are not deleted, since they belong to the graphics manager's arrays.
BareFrame::~BareFrame() {
    for (GLuint program : {world, picking, brightBlur, verticalBlur, compose}) glDeleteProgram(program);
    for (Layer& layer : layers) {
        glDeleteVertexArrays(1, &layer.vao);
        glDeleteBuffers(1, &layer.vbo);
        glDeleteBuffers(1, &layer.ebo);
    }
    for (Target& t : targets) glDeleteFramebuffers(1, &t.fbo);
    glDeleteVertexArrays(1, &quadVao);
    glDeleteBuffers(1, &quadVbo);
    glDeleteTextures(1, &colourArray);
    glDeleteSamplers(1, &imageSampler);
}

// Expects quadVao to be bound by the caller; its six vertices cover the whole viewport.
void BareFrame::FullScreen(GLuint framebuffer, GLuint program, int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, w, h);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void BareFrame::Draw() {
    // Other drawing in the same context may have changed the units since the last frame, so the
    // colour array is bound again. Unit 0 must be active afterwards for the image binds in the
    // loop.
    glActiveTexture(GL_TEXTURE0 + ColourUnit);
    glBindTexture(GL_TEXTURE_2D_ARRAY, colourArray);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[Scene].fbo);
    glViewport(0, 0, width, height);
    // Bare background counts as bright: white has a luminance of 0.2126 + 0.7152 + 0.0722 = 1.0,
    // above the 0.8 threshold, so it feeds the bloom.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(world);
    glBindSampler(0, imageSampler);
    for (const Layer& layer : layers) {
        glBindVertexArray(layer.vao);
        // Runs keep the index order, because blended sprites that overlap depend on it. Merging
        // separate runs of one texture could change the picture.
        for (const Run& run : layer.runs) {
            glBindTexture(GL_TEXTURE_2D_ARRAY, run.texture);
            glDrawElements(GL_TRIANGLES, run.count, GL_UNSIGNED_INT, run.offset);
        }
    }

    // Left bound, the sampler would also override the filtering of whatever is drawn from unit 0
    // next.
    glBindSampler(0, 0);
    // The passes must replace their target's pixels. The blur layers are not cleared, so blending
    // could mix in the previous frame.
    glDisable(GL_BLEND);
    glBindVertexArray(quadVao);
    FullScreen(targets[BlurH].fbo, brightBlur, width, height);
    FullScreen(targets[BlurV].fbo, verticalBlur, width, height);
    FullScreen(0, compose, width, height);
    glBindVertexArray(0);
    glEnable(GL_BLEND);
}

// Does not depend on Draw having run. With no image to bind, each layer is one draw over all its
// indices. The result stays in its own layer for reading through PickingFramebuffer.
void BareFrame::DrawPicking() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets[Picking].fbo);
    glViewport(0, 0, width, height);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(picking);
    for (const Layer& layer : layers) {
        glBindVertexArray(layer.vao);
        glDrawElements(GL_TRIANGLES, layer.indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
