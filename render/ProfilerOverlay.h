#pragma once
// The frame profiler's overlay: a frame-time graph of the last frames, the milliseconds of each
// system of the last frame in the frame's order, and the frame's counters, drawn over the finished
// picture in the window's top-left corner.
#include <cstdint>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "assets/TextureArrays.h"
#include "platform/FrameProfiler.h"

namespace vesk {

class ProfilerOverlay {
public:
    explicit ProfilerOverlay(const FrameProfiler& profiler) : profiler(profiler) {}
    ~ProfilerOverlay() { Release(); }
    ProfilerOverlay(const ProfilerOverlay&) = delete;
    ProfilerOverlay& operator=(const ProfilerOverlay&) = delete;

    // Draws into the window's framebuffer of `width` x `height` pixels; one draw call.
    void Draw(int width, int height);
    // Its GL objects go (before the context does); a later Draw makes them again.
    void Release();

    // The lines of text the overlay shows for the profiler's last frame.
    std::vector<std::string> Lines() const;

private:
    bool Prepare();
    void AddRectangle(float x, float y, float w, float h, const float colour[4]);
    void AddText(float x, float y, const std::string& text, float scale);

    const FrameProfiler& profiler;
    GLuint program = 0, vao = 0, buffer = 0;
    bool failed = false;
    int width = 0, height = 0;
    std::vector<float> vertices; // x, y in device coordinates, then r, g, b, a; triangles
};

// The GPU storage of the texture arrays, in bytes.
std::uint64_t TextureArrayBytes(const TextureArrays& arrays);

} // namespace vesk
