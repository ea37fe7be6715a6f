/*
 * Hands out layers of shared texture arrays by image size and keeps the GL storage behind them.
 * AllocateLayer only does the bookkeeping: it picks a slot and counts one more layer.
 * EnsureArrayStorage must follow before pixels go in, since it creates, grows or binds the slot's
 * texture. Between the two calls layerCount may exceed capacity, and that excess is the signal to
 * grow. GiveBackLayers undoes the bookkeeping when a load fails. The storage work needs the GL
 * context to be current.
 */
#include "assets/TextureArrays.h"

#include <algorithm>

#include "assets/Texture.h"
#include "platform/Log.h"

namespace vesk {

GLenum TakeGLError() {
    const GLenum first = glGetError();
    // GL can hold several error flags and each glGetError call clears one, so the loop runs until
    // none is left. A leftover flag would be blamed on a later, unrelated check.
    if (first != GL_NO_ERROR)
        while (glGetError() != GL_NO_ERROR) {
        }
    return first;
}

namespace {

// GL's own name for an error code.
const char* GLErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default: return "an unknown GL error";
    }
}

// The array texture, or 0 (and nothing left behind) when GL could not give it storage.
GLuint CreateArrayTexture(int slotIndex, int width, int height, int depth, GLenum format) {
    // Errors raised by earlier calls are dropped here, or the check after glTexStorage3D would
    // take them for a failed allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D_ARRAY, id);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // This storage is immutable: its depth cannot change later, so growing a slot means a new
    // texture and a copy of the old layers.
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, format, width, height, depth);
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        Log(LogLevel::Error, "TextureArrays", "Slot ", slotIndex, ": no storage for ", depth, " layers of ",
            width, "x", height, " (", GLErrorName(error), ")");
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
        glDeleteTextures(1, &id);
        return 0;
    }
    // On success the new texture stays bound to GL_TEXTURE_2D_ARRAY, so EnsureArrayStorage need
    // not bind it after creating a slot.
    return id;
}

bool SizeFits(const TextureArrayLimits& limits, int slot, int width, int height) {
    const int maxSize = limits.maxSize;
    // One side over the limit is enough: with maxSize 16384, a 20000x100 image is refused. A limit
    // of 0 is unknown and lets every size pass.
    if (maxSize > 0 && (width > maxSize || height > maxSize)) {
        Log(LogLevel::Error, "TextureArrays", "Slot ", slot, ": ", width, "x", height,
            " exceeds the GL texture size limit of ", maxSize);
        return false;
    }
    return true;
}

} // namespace

void AllocateLayer(TextureArrays& arrays, Texture& texture, int width, int height) {
    texture.arrayIndex = -1;
    if (width <= 0 || height <= 0) return;
    auto& slots = arrays.slots;
    int freeSlot = -1;
    int match = -1;
    for (int a = 0; a < MaxTextureArrays; ++a) {
        // Remembers the first free slot but keeps searching, because a slot that already has this
        // size may come later and takes precedence.
        if (freeSlot < 0 && slots[a].IsFree()) freeSlot = a;
        // Glyph atlases (single-channel) are a font's own slot: an image of the same size goes elsewhere.
        if (slots[a].width == width && slots[a].height == height && slots[a].id != 0 && slots[a].format != GL_R8) {
            match = a;
            break;
        }
    }
    const int chosen = match >= 0 ? match : freeSlot;
    if (chosen < 0) return;
    TextureArraySlot& slot = slots[chosen];
    texture.arrayIndex = chosen;
    // The old count is the new layer's index: with 3 layers handed out, the texture gets layer 3
    // and the count becomes 4.
    texture.layer = slot.layerCount++;
    // Writing the size claims a free slot at once, before any storage exists, because IsFree looks
    // at the size as well as the id.
    if (match < 0) {
        slot.width = width;
        slot.height = height;
    }
}

bool AllocateRenderTargetLayer(TextureArrays& arrays, Texture& texture, int width, int height) {
    AllocateLayer(arrays, texture, width, height);
    if (texture.arrayIndex < 0 || texture.arrayIndex >= MaxTextureArrays) return false;
    // This can fail after a slot was found, and arrayIndex then still names that slot. Callers
    // must go by the return value.
    return EnsureArrayStorage(arrays, static_cast<int>(texture.arrayIndex), width, height, false, RenderTargetFormat);
}

bool EnsureArrayStorage(TextureArrays& arrays, int slotIndex, int width, int height, bool announce, GLenum format) {
    if (slotIndex < 0 || slotIndex >= MaxTextureArrays) return false;
    TextureArraySlot& slot = arrays[slotIndex];
    const int maxLayers = arrays.limits.maxLayers;

    if (slot.id == 0) {
        if (!SizeFits(arrays.limits, slotIndex, width, height)) {
            slot = TextureArraySlot{}; // the size was claimed by the allocation: give the slot back
            return false;
        }
        int depth = slot.capacity;
        // The capacity is lowered together with the depth, so the later growth test compares
        // against the real depth. With a limit of 4, the initial capacity of 8 becomes 4.
        if (maxLayers > 0 && depth > maxLayers) depth = slot.capacity = maxLayers;
        if (announce) LogRaw(LogLevel::Debug, "Initializing texture array: ", slotIndex);
        slot.format = format != 0 ? format : arrays.internalFormat;
        slot.id = CreateArrayTexture(slotIndex, width, height, depth, slot.format);
        if (slot.id == 0) {
            // Resetting the slot also drops its claimed size, so another image can use it.
            slot = TextureArraySlot{};
            return false;
        }
        return true;
    }

    // Growth starts when the newest layer lies past the storage: with capacity 8, the ninth layer
    // makes the count 9 and the new depth 16.
    if (slot.capacity < slot.layerCount) {
        // Doubling keeps reallocations logarithmic; callers that take several layers at once
        // may need more than one doubling.
        int newCapacity = slot.capacity * 2;
        while (newCapacity < slot.layerCount) newCapacity *= 2;
        // Doubling may overshoot the limit while the layers still fit. With a limit of 20 and 17
        // layers, 32 is cut to 20.
        if (maxLayers > 0 && newCapacity > maxLayers) {
            if (slot.layerCount > maxLayers) {
                Log(LogLevel::Error, "TextureArrays", "Slot ", slotIndex, " needs ", slot.layerCount,
                    " layers, more than the GL limit of ", maxLayers);
                return false;
            }
            newCapacity = maxLayers;
        }
        const GLuint oldId = slot.id;
        if (slot.format == 0) slot.format = arrays.internalFormat;
        const GLuint newId = CreateArrayTexture(slotIndex, slot.width, slot.height, newCapacity, slot.format);
        if (newId == 0) {
            // The slot keeps its storage and layers; the newest layer has no room.
            slot.layerCount = slot.capacity;
            glBindTexture(GL_TEXTURE_2D_ARRAY, oldId);
            return false;
        }
        // The newest layer has no pixels yet, and the old texture holds only `capacity` layers, so
        // the smaller number is copied. Going from 8 to 9 layers copies 8; taking 17 at once from
        // capacity 8 also copies 8.
        CopyLayers(oldId, newId, slot.width, slot.height, std::min(slot.layerCount - 1, slot.capacity));
        glDeleteTextures(1, &oldId);
        slot.id = newId;
        slot.capacity = newCapacity;
        glBindTexture(GL_TEXTURE_2D_ARRAY, newId);
        return true;
    }

    glBindTexture(GL_TEXTURE_2D_ARRAY, slot.id);
    return true;
}

void GiveBackLayers(TextureArrays& arrays, int slotIndex, std::int64_t firstLayer, bool slotWasFree) {
    if (slotIndex < 0 || slotIndex >= MaxTextureArrays) return;
    TextureArraySlot& slot = arrays[slotIndex];
    // Lowering the count makes these layer numbers available again, so no live texture may still
    // use a layer from firstLayer on. The storage keeps its depth for later images.
    slot.layerCount = static_cast<int>(firstLayer);
    if (slotWasFree && slot.layerCount == 0) {
        if (slot.id != 0) glDeleteTextures(1, &slot.id);
        slot = TextureArraySlot{};
    }
}

void CopyLayers(GLuint oldArray, GLuint newArray, int width, int height, int count) {
    // The framebuffer bindings are saved so that growing an array in the middle of other rendering
    // does not redirect it.
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    GLuint framebuffers[2] = {0, 0};
    glGenFramebuffers(2, framebuffers);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
    for (int i = 0; i < count; ++i) {
        // Each pass attaches the same layer index of both arrays, so textures keep their layer
        // numbers after the slot's id changes.
        glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, oldArray, 0, i);
        glFramebufferTextureLayer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, newArray, 0, i);
        if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE ||
            glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            LogRaw(LogLevel::Error, "[TextureArrays] CopyLayers: framebuffer incomplete, layer ", i,
                   " not copied");
            continue;
        }
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Unbind both (back to what was bound when it is not one of ours).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glDeleteFramebuffers(2, framebuffers);
}

// Only the slots are reset. Textures that took layers keep their old arrayIndex and layer, which
// then no longer name their pixels.
void ResetTextureArrays(TextureArrays& arrays) {
    for (TextureArraySlot& slot : arrays.slots) {
        if (slot.id != 0) glDeleteTextures(1, &slot.id);
        slot = TextureArraySlot{};
    }
}

} // namespace vesk
