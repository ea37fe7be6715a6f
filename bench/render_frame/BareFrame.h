#pragma once
// The reference frame: the same sprite quads and the same passes with plain GL calls and no engine
// bookkeeping (fixed uniform locations, static buffers, one texture-array binding set up front).
#include <vector>

#include <glad/gl.h>

#include "platform/Math.h"
#include "render/Mesh.h"

using namespace vesk;

class BareFrame {
public:
    // `layers` holds the merged vertices and indices of each world batch to draw.
    BareFrame(int width, int height, const std::vector<const Batch*>& layers, const mat4& view, const mat4& projection);
    ~BareFrame();
    void Draw();
    // The framebuffer of the scene image (world sprites before post-processing).
    GLuint SceneFramebuffer() const { return targets.front().fbo; }

private:
    struct Target {
        GLuint fbo = 0, depth = 0;
        int layer = 0;
    };
    struct Layer {
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLsizei indexCount = 0;
    };
    void Pass(const Target& target, GLuint program);

    int width, height;
    GLuint colourArray = 0;
    std::vector<Target> targets;
    std::vector<Layer> layers;
    GLuint quadVao = 0, quadVbo = 0, quadEbo = 0;
    GLuint world = 0, picking = 0, bright = 0, horizontal = 0, vertical = 0, combine = 0, vignette = 0,
           composition = 0, screen = 0;
    mat4 view, projection;
};
