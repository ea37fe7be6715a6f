#pragma once
// A GL context's table of 32 texture-array slots, owned by the graphics manager and handed to what
// loads images. Every sampled image (pictures, render-target colour buffers, glyph atlases, video
// frames) is one layer of one slot; all images of one pixel size share a slot, so a draw that binds
// all 32 slots can show any mix of them.
#include <array>
#include <cstddef>
#include <cstdint>

#include <glad/gl.h>

namespace vesk {

class Texture;

constexpr int MaxTextureArrays = 32;
constexpr int InitialArrayCapacity = 8;

struct TextureArraySlot {
    GLuint id = 0;       // GL texture name; 0 while the slot has no storage
    int layerCount = 0;  // layers handed out (the next layer to hand out)
    int capacity = InitialArrayCapacity; // depth of the GL storage
    int width = 0;
    int height = 0;
    GLenum format = 0;   // internal format of the storage; 0 while there is none
    bool IsFree() const { return width == 0 && height == 0 && id == 0; }
};

// Limits the arrays must respect; 0 means "not known" (no check). The graphics manager fills them
// from the GL's own limits.
struct TextureArrayLimits {
    int maxLayers = 0;
    int maxSize = 0;
};

struct TextureArrays {
    std::array<TextureArraySlot, MaxTextureArrays> slots{};
    // Internal format of image and render-target arrays: GL_RGBA8 by default, GL_RGBA4 for low quality.
    GLenum internalFormat = GL_RGBA8;
    TextureArrayLimits limits;

    TextureArraySlot& operator[](std::size_t slot) { return slots[slot]; }
    const TextureArraySlot& operator[](std::size_t slot) const { return slots[slot]; }
    auto begin() { return slots.begin(); }
    auto end() { return slots.end(); }
    auto begin() const { return slots.begin(); }
    auto end() const { return slots.end(); }
};

// Picks the slot of that size (or the first free one) and the next layer in it; sets the
// texture's arrayIndex and layer, or leaves arrayIndex -1 when every slot has another size.
void AllocateLayer(TextureArrays& arrays, Texture& texture, int width, int height);
// Render-target colour buffers keep 8 bits per channel whatever the quality: the picking images
// carry entity ids in them, which 4 bits per channel cannot hold.
constexpr GLenum RenderTargetFormat = GL_RGBA8;

// AllocateLayer plus storage, without pixels (render-target colour buffers). False without a slot.
bool AllocateRenderTargetLayer(TextureArrays& arrays, Texture& texture, int width, int height);
// Creates the slot's storage, grows it (doubling, old layers copied) when the newest layer does not
// fit, or binds it. `announce` prints "Initializing texture array: <slot>" on creation (images do).
// A new slot's format is `format`, or the arrays' internalFormat when 0; growth keeps the slot's.
// False when the slot is out of range or the storage would exceed the GL limits.
bool EnsureArrayStorage(TextureArrays& arrays, int slot, int width, int height, bool announce = false, GLenum format = 0);
// Gives back the layers from `firstLayer` on, the last ones handed out of the slot, when the load that
// took them failed. A slot the load claimed while it had no storage becomes free again.
void GiveBackLayers(TextureArrays& arrays, int slot, std::int64_t firstLayer, bool slotWasFree);
// The first GL error since the last call (GL_NO_ERROR for none); the rest are cleared.
GLenum TakeGLError();
// GPU copy of layers 0 .. count-1 from one array texture to another of the same layer size.
void CopyLayers(GLuint oldArray, GLuint newArray, int width, int height, int count);
// Deletes every slot's GL texture and returns all slots to their initial state.
void ResetTextureArrays(TextureArrays& arrays);

} // namespace vesk
