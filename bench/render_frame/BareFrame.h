#pragma once
// The reference frame: the least plain GL that gives the engine's picture of a world of sprites with
// no UI. Static buffers, uniforms set once, one texture array bound per run of sprites that share
// it, the bright pass folded into the horizontal blur, and bloom with vignette drawn straight into
// the window. The picking image is drawn only when asked for.
#include <vector>

#include <glad/gl.h>

#include "platform/Math.h"
#include "render/Mesh.h"

class BareFrame {
public:
    // `layers`: the merged vertices and indices of each world batch, in draw order.
    BareFrame(int width, int height, const std::vector<const vesk::Batch*>& layers, const vesk::mat4& view,
              const vesk::mat4& projection);
    ~BareFrame();
    BareFrame(const BareFrame&) = delete;
    BareFrame& operator=(const BareFrame&) = delete;

    // The picture into the window's back buffer.
    void Draw();
    // The world in entity id colours over white.
    void DrawPicking();
    GLuint PickingFramebuffer() const { return targets[Picking].fbo; }

private:
    enum TargetIndex { Scene, BlurH, BlurV, Picking, TargetCount };
    struct Target {
        GLuint fbo = 0;
    };
    struct Run {
        GLuint texture = 0;
        GLsizei count = 0;
        const void* offset = nullptr;
    };
    struct Layer {
        GLuint vao = 0, vbo = 0, ebo = 0;
        GLsizei indexCount = 0;
        std::vector<Run> runs;
    };
    void FullScreen(GLuint framebuffer, GLuint program, int width, int height);

    int width, height;
    GLuint colourArray = 0;
    std::vector<Target> targets;
    std::vector<Layer> layers;
    GLuint quadVao = 0, quadVbo = 0;
    GLuint imageSampler = 0;
    GLuint world = 0, picking = 0, brightBlur = 0, verticalBlur = 0, compose = 0;
};
