/*
 * Plain data passed between systems. RenderSystem turns each Renderer into a mesh and writes the
 * ids back, and DrawFrame reads the main camera's matrices and post-processing values every frame.
 */
#pragma once
// The drawing records: a sprite's renderer, its animation, screen-space UI, text and the camera.
// Field order and defaults are the records' contract; file keys equal the field names.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Math.h"

namespace vesk {

struct Renderer {
    // Set before the mesh is requested, so it stays true even if creation yields InvalidMeshId;
    // check meshId too.
    bool meshCreated = false;
    // UpdateMeshes clears this after baking the vertices; an entity with isAnimated is baked again
    // every update regardless.
    bool transformChanged = false;
    std::uint64_t meshId = 0;
    std::uint64_t colliderMeshId = 0;
    bool isAnimated = false;
    std::uint8_t sortingLayer = 0;
    std::string textureFile;
    std::int32_t mesh = 0;
};

struct Animation {
    std::uint32_t spritesPerRow = 5;
    std::uint32_t spritesPerCol = 5;
    std::uint32_t numFrames = 25;
    std::uint32_t startFrame = 0;
    std::uint32_t endFrame = 5;
    std::uint32_t currentFrame = 0;
    double timePerFrame = 0.15;
    double elapsed = 0;
    float frameWidth = 1.0f / 5.0f;
    float frameHeight = 1.0f / 5.0f;
    bool playOnce = false;
    bool isLooping = false;
};

struct UI {
    vec3 position{0.5f, 0.5f, -1.0f};
    vec2 size{0.25f, 0.25f};
    vec2 scale{1, 1};
    float rotation = 0;
    bool isUpdated = false;
};

struct Textbox {
    std::string text;
    std::string fontUUID = "19362e7adb5-f5d82ff0869c4802-662bdabeda82c652";
    vec3 color{1.0f, 0, 0};
    bool centerAligned = false;
    std::vector<std::uint64_t> glyphMeshes;
};

struct Camera {
    mat4 view = mat4::Identity();
    mat4 projection = mat4::Identity();
    float zoom = 1.0f;
    float width = 1920;
    float height = 1080;
    bool isMainCamera = false;
    bool isActive = false;
    bool viewDirty = false;
    bool projectionDirty = false;
    float bloomIntensity = 7.0f;
    float vignetteStrength = 0.8f;
    // Clamped to 0.0001 ... 1 when drawn, then turned into the slope -2 / softness: 0.9 gives
    // about -2.22.
    float vignetteSoftness = 0.9f;
    vec2 vignetteCenter{0.5f, 0.34f};
};

} // namespace vesk
