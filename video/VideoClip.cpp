#include "video/VideoClip.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "assets/AssetManager.h"
#include "assets/Texture.h"
#include "assets/TextureArrays.h"
#include "platform/Log.h"
#include "video/mpeg1/Mpeg1.h"

namespace vesk {

namespace {

// Closes the decoder, and with it the file, on every way out of a load.
struct OpenClip {
    explicit OpenClip(Mpeg1Decoder* decoder) : decoder(decoder) {}
    OpenClip(const OpenClip&) = delete;
    OpenClip& operator=(const OpenClip&) = delete;
    ~OpenClip() { CloseDecoder(decoder); }
    Mpeg1Decoder* const decoder;
};

void ReportFailure(const std::string& path, const std::string& reason) {
    Log(LogLevel::Error, "VideoClip", "Failed to load video: ", path, " (", reason, ")");
}

std::string GLErrorText(GLenum error) {
    char text[32];
    std::snprintf(text, sizeof text, "GL error 0x%04X", static_cast<unsigned>(error));
    return text;
}

// Frames are stored as images are, bottom row first, so every layer of a shared slot samples
// upright with the same texture coordinates.
void ConvertUpright(const Mpeg1Frame& frame, std::vector<std::uint8_t>& rgb, int width, int height) {
    const int stride = width * 3;
    ConvertFrameToRGB(frame, rgb.data() + static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride),
                      -stride);
}

void UploadLayer(std::int64_t layer, const std::vector<std::uint8_t>& rgb, int width, int height) {
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(layer), width, height, 1, GL_RGB,
                    GL_UNSIGNED_BYTE, rgb.data());
}

// Video frames are scaled onto meshes of any size: smooth sampling, no repetition at the edges.
void UseVideoSampling(GLuint texture) {
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

bool UsesVideoSampling(GLuint texture) {
    GLint filter = 0;
    glGetTextureParameteriv(texture, GL_TEXTURE_MIN_FILTER, &filter);
    return filter == GL_LINEAR;
}

// The least any picture takes is its start code and a slice's; an intra-coded one takes at least
// 30 bits per macroblock (address, type, and a size-0 DC term and an end of block in each of its six
// blocks). The first picture is intra-coded.
constexpr std::uint64_t MinimumPictureBytes = 8;
constexpr std::uint64_t MinimumIntraMacroblockBits = 30;

// Empty when the layers and the GL can take `frameCount` frames of that size and the file is large
// enough to hold them; otherwise why the clip is refused. Decides before any picture is decoded.
std::string CheckClipSize(const TextureArrayLimits& limits, int width, int height, std::int64_t frameCount,
                          std::uint64_t fileSize) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (limits.maxSize > 0 && (width > limits.maxSize || height > limits.maxSize))
        return "its " + size + " frames exceed the GL texture size limit of " + std::to_string(limits.maxSize);
    if (limits.maxLayers > 0 && frameCount > limits.maxLayers)
        return std::to_string(frameCount) + " frames exceed the GL limit of " + std::to_string(limits.maxLayers) +
               " layers per texture array";
    const std::uint64_t macroblocks = static_cast<std::uint64_t>((width + 15) / 16) * ((height + 15) / 16);
    if (fileSize * 8 < macroblocks * MinimumIntraMacroblockBits)
        return "its " + std::to_string(fileSize) + " bytes cannot hold one " + size + " picture";
    if (fileSize < static_cast<std::uint64_t>(frameCount) * MinimumPictureBytes)
        return "its " + std::to_string(fileSize) + " bytes cannot hold the " + std::to_string(frameCount) +
               " frames its time stamps announce";
    return {};
}

} // namespace

bool VideoClip::LoadFromFile(const std::string& path) {
    arrayIndex = -1;
    if (!arrays) {
        ReportFailure(path, "no texture arrays to hold its frames");
        return false;
    }
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) {
        ReportFailure(path, "the file cannot be opened");
        return false;
    }
    const OpenClip clip(OpenDecoder(file));
    if (!clip.decoder) {
        ReportFailure(path, "the file cannot be read");
        return false;
    }
    EnableVideo(clip.decoder, true);
    EnableAudio(clip.decoder, false); // the sound track is never played: skip it while decoding
    const int width = HeadersReady(clip.decoder) ? PictureWidth(clip.decoder) : 0;
    const int height = HeadersReady(clip.decoder) ? PictureHeight(clip.decoder) : 0;
    const double rate = PictureRate(clip.decoder);
    if (width <= 0 || height <= 0 || rate <= 0.0) {
        ReportFailure(path, "no MPEG-1 video stream with a picture size and frame rate");
        return false;
    }
    // The duration ends at the last frame's display time, so the last frame is left out.
    const double periods = StreamDuration(clip.decoder) * rate;
    const std::int64_t frameCount = periods >= 1.0 && periods < 1e9 ? static_cast<std::int64_t>(periods) : 0;
    if (frameCount < 1) {
        ReportFailure(path, "the clip is shorter than two frames");
        return false;
    }

    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (const std::string reason = CheckClipSize(arrays->limits, width, height, frameCount, error ? 0 : fileSize); !reason.empty()) {
        ReportFailure(path, reason);
        return false;
    }

    // The first frame is decoded before any layer is taken: an undecodable file leaves the slots alone.
    const Mpeg1Frame* frame = NextVideoFrame(clip.decoder);
    if (!frame || frame->width != width || frame->height != height) {
        ReportFailure(path, "no picture could be decoded");
        return false;
    }

    Texture firstFrame;
    AllocateLayer(*arrays, firstFrame, width, height);
    if (firstFrame.arrayIndex < 0) {
        ReportFailure(path, "every texture array holds pictures of another size");
        return false;
    }
    const int slotIndex = static_cast<int>(firstFrame.arrayIndex);
    TextureArraySlot& slot = (*arrays)[slotIndex];
    const bool slotWasFree = slot.id == 0;
    const std::int64_t first = firstFrame.layer;
    const int maxLayers = arrays->limits.maxLayers;
    if (maxLayers > 0 && first + frameCount > maxLayers) {
        GiveBackLayers(*arrays, slotIndex, first, slotWasFree);
        ReportFailure(path, std::to_string(frameCount) + " frames from layer " + std::to_string(first) +
                                " exceed the GL limit of " + std::to_string(maxLayers) + " layers per texture array");
        return false;
    }
    slot.layerCount = static_cast<int>(first + frameCount);
    if (slotWasFree) slot.capacity = static_cast<int>(frameCount) + VideoSlotHeadroom;
    const bool videoSampling = slotWasFree || UsesVideoSampling(slot.id);

    TakeGLError(); // only errors of this load count
    if (!EnsureArrayStorage(*arrays, slotIndex, width, height)) {
        GiveBackLayers(*arrays, slotIndex, first, slotWasFree);
        ReportFailure(path, "no texture storage for " + std::to_string(frameCount) + " frames of " +
                                std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    if (videoSampling) UseVideoSampling(slot.id);
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        GiveBackLayers(*arrays, slotIndex, first, slotWasFree);
        ReportFailure(path, "texture storage failed with " + GLErrorText(error));
        return false;
    }

    // Rows of 3-byte pixels are tightly packed; the default alignment of 4 would read past them.
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, slot.id);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    std::int64_t decoded = 0;
    while (frame) {
        ConvertUpright(*frame, rgb, width, height);
        UploadLayer(first + decoded, rgb, width, height);
        if (++decoded == frameCount) break;
        frame = NextVideoFrame(clip.decoder);
        if (frame && (frame->width != width || frame->height != height)) frame = nullptr;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    if (const GLenum error = TakeGLError(); error != GL_NO_ERROR) {
        GiveBackLayers(*arrays, slotIndex, first, slotWasFree);
        ReportFailure(path, "uploading the frames failed with " + GLErrorText(error));
        return false;
    }
    if (decoded < frameCount) {
        // A damaged or cut file: the clip is the frames that decoded, and the layers after them go back.
        Log(LogLevel::Warning, "VideoClip", path, ": only ", decoded, " of ", frameCount,
            " frames could be decoded; the clip ends after them");
        slot.layerCount = static_cast<int>(first + decoded);
    }

    arrayIndex = slotIndex;
    firstLayer = first;
    lastLayer = first + decoded - 1;
    return true;
}

std::shared_ptr<VideoClip> GetVideoClip(AssetRegistry& assets, const std::string& uuid) {
    return AssetManager::Get<VideoClip>(assets, assets.videoClips, uuid, assets.textureArrays);
}

std::shared_ptr<VideoClip> LoadVideoClip(AssetRegistry& assets, const std::string& uuid) {
    return AssetManager::Load<VideoClip>(assets, assets.videoClips, uuid, assets.textureArrays);
}

} // namespace vesk
