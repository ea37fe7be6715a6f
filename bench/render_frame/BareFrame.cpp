#include "bench/render_frame/BareFrame.h"

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "assets/TextureArrays.h"

using namespace vesk;

namespace {

std::string Read(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

GLuint Stage(GLenum kind, const std::string& source) {
    const GLuint stage = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(stage, 1, &text, nullptr);
    glCompileShader(stage);
    return stage;
}

GLuint Program(const std::string& base) {
    const GLuint vertex = Stage(GL_VERTEX_SHADER, Read(base + ".vert"));
    const GLuint fragment = Stage(GL_FRAGMENT_SHADER, Read(base + ".frag"));
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

void SetInt(GLuint program, const char* name, int value) {
    glProgramUniform1i(program, glGetUniformLocation(program, name), value);
}
void SetFloat(GLuint program, const char* name, float value) {
    glProgramUniform1f(program, glGetUniformLocation(program, name), value);
}

enum : int { Scene, Bright, BlurH, BlurV, Combine, Vignette, UI, Picking, Output, UIPicking, TargetCount };

} // namespace

BareFrame::BareFrame(int w, int h, const std::vector<const Batch*>& worldLayers, const mat4& v, const mat4& p)
    : width(w), height(h), view(v), projection(p) {
    // Colour buffers: layers of one array texture, as the engine keeps them; unit 31 is free of
    // the image arrays the sprites sample.
    glGenTextures(1, &colourArray);
    glActiveTexture(GL_TEXTURE31);
    glBindTexture(GL_TEXTURE_2D_ARRAY, colourArray);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, width, height, TargetCount);
    targets.resize(TargetCount);
    for (int i = 0; i < TargetCount; ++i) {
        Target& t = targets[i];
        t.layer = i;
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colourArray, 0, i);
        glGenRenderbuffers(1, &t.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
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
        glEnableVertexAttribArray(4);
        glVertexAttribIPointer(4, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, arraySlot)));
        glEnableVertexAttribArray(5);
        glVertexAttribIPointer(5, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, layer)));
        glEnableVertexAttribArray(6);
        glVertexAttribIPointer(6, 1, GL_INT, stride, reinterpret_cast<void*>(offsetof(Vertex, visible)));
        layer.indexCount = static_cast<GLsizei>(batch->indices.size());
        layers.push_back(layer);
    }
    glBindVertexArray(0);

    const float quad[20] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, 1, 1, 0, 1, 1, -1, 1, 0, 0, 1};
    const GLuint quadIndices[6] = {0, 1, 2, 0, 2, 3};
    glGenVertexArrays(1, &quadVao);
    glGenBuffers(1, &quadVbo);
    glGenBuffers(1, &quadEbo);
    glBindVertexArray(quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadEbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof quadIndices, quadIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
    glBindVertexArray(0);

    world = Program("Shaders/default");
    picking = Program("Shaders/objectpicking");
    bright = Program("Shaders/bright");
    horizontal = Program("Shaders/horiblur");
    vertical = Program("Shaders/vertiblur");
    combine = Program("Shaders/combi");
    vignette = Program("Shaders/vignette");
    composition = Program("Shaders/finaloutput");
    screen = Program("Shaders/fbo");

    // Every uniform is set once: units 0 ... 30 hold the image arrays, 31 the colour buffers.
    for (int i = 0; i < MaxTextureArrays; ++i) {
        const std::string name = "textureArrays[" + std::to_string(i) + "]";
        SetInt(world, name.c_str(), i);
    }
    for (GLuint program : {world, picking}) {
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, "view"), 1, GL_FALSE, view.m);
        glProgramUniformMatrix4fv(program, glGetUniformLocation(program, "projection"), 1, GL_FALSE, projection.m);
    }
    auto source = [&](GLuint program, const char* sampler, const char* layerName, int layer) {
        SetInt(program, sampler, 31);
        SetInt(program, layerName, layer);
    };
    source(bright, "screenTexture", "layerIndex", Scene);
    SetFloat(bright, "vignetteStrength", 1.0f);
    source(horizontal, "screenTexture", "layerIndex", Bright);
    source(vertical, "screenTexture", "layerIndex", BlurH);
    source(combine, "screenTexture", "screenLayerIndex", Scene);
    source(combine, "blurTexture", "blurLayerIndex", BlurV);
    SetFloat(combine, "bloomIntensity", 7.0f);
    source(vignette, "screenTexture", "layerIndex", Combine);
    SetFloat(vignette, "vignetteStrength", 0.8f);
    SetFloat(vignette, "vignetteSoftness", 0.9f);
    glProgramUniform2f(vignette, glGetUniformLocation(vignette, "vignetteCenter"), 0.5f, 0.34f);
    source(composition, "gameTexture", "gameLayerIndex", Vignette);
    source(composition, "uiTexture", "uiLayerIndex", UI);
    source(screen, "screenTexture", "layerIndex", Output);
}

BareFrame::~BareFrame() {
    for (GLuint program : {world, picking, bright, horizontal, vertical, combine, vignette, composition, screen})
        glDeleteProgram(program);
    for (Layer& layer : layers) {
        glDeleteVertexArrays(1, &layer.vao);
        glDeleteBuffers(1, &layer.vbo);
        glDeleteBuffers(1, &layer.ebo);
    }
    for (Target& t : targets) {
        glDeleteFramebuffers(1, &t.fbo);
        glDeleteRenderbuffers(1, &t.depth);
    }
    glDeleteVertexArrays(1, &quadVao);
    glDeleteBuffers(1, &quadVbo);
    glDeleteBuffers(1, &quadEbo);
    glDeleteTextures(1, &colourArray);
}

void BareFrame::Pass(const Target& target, GLuint program) {
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program);
    glBindVertexArray(quadVao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
}

void BareFrame::Draw() {
    for (int i = 0; i < MaxTextureArrays - 1; ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D_ARRAY, textureArrays()[i].id);
    }
    glActiveTexture(GL_TEXTURE31);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    glViewport(0, 0, width, height);
    glClearColor(1, 1, 1, 1);

    auto drawWorld = [&](GLuint program) {
        glUseProgram(program);
        for (const Layer& layer : layers) {
            glBindVertexArray(layer.vao);
            glDrawElements(GL_TRIANGLES, layer.indexCount, GL_UNSIGNED_INT, nullptr);
        }
    };
    glBindFramebuffer(GL_FRAMEBUFFER, targets[Scene].fbo);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawWorld(world);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[UI].fbo);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(1, 1, 1, 1);

    glBindTexture(GL_TEXTURE_2D_ARRAY, colourArray);
    Pass(targets[Bright], bright);
    Pass(targets[BlurH], horizontal);
    Pass(targets[BlurV], vertical);
    Pass(targets[Combine], combine);
    Pass(targets[Vignette], vignette);
    Pass(targets[Output], composition);

    glBindFramebuffer(GL_FRAMEBUFFER, targets[Picking].fbo);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawWorld(picking);
    glBindFramebuffer(GL_FRAMEBUFFER, targets[UIPicking].fbo);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(screen);
    glDisable(GL_BLEND);
    glBindVertexArray(quadVao);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glEnable(GL_BLEND);
    glBindVertexArray(0);
}
