/*
 * Playback here is a counter per player: Init binds each player to its entity's mesh and its
 * clip's layer range, and Update turns frame time into frame steps. Both finish in ShowFrame,
 * which writes slot and layer into the mesh's vertices and marks the batch. The state lives in the
 * VideoPlayer records, so Init has to fill meshId and clip before Update can show the right
 * picture.
 */
#include "video/VideoPlayerSystem.h"

#include "assets/TextureArrays.h"
#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "video/VideoClip.h"
#include "video/VideoRecords.h"

namespace vesk {

void VideoPlayerSystem::Init() {
    for (Entity entity : entities) {
        VideoPlayer* player = coordinator.Find<VideoPlayer>(entity);
        if (!player) continue;
        // Until the render start made it, a renderer's meshId is 0, another entity's mesh.
        const Renderer* renderer = coordinator.Find<Renderer>(entity);
        player->meshId = renderer && renderer->meshCreated ? renderer->meshId : MeshNumber(InvalidMeshId);
        if (!renderer)
            Log(LogLevel::Warning, "VideoPlayerSystem", "Entity ", entity,
                " has a VideoPlayer but no Renderer: its video is not shown");
        if (player->videoClipUUID.empty()) continue;
        const std::shared_ptr<VideoClip> clip = GetVideoClip(graphics.assets, player->videoClipUUID);
        if (!clip) {
            // No slot: the player counts on but never points its mesh at another asset's layers.
            player->clip.arrayIndex = -1;
            Log(LogLevel::Error, "VideoPlayerSystem", "Entity ", entity, ": video clip ",
                player->videoClipUUID, " is not available; nothing is shown");
            continue;
        }
        player->clip = {clip->arrayIndex, clip->firstLayer, clip->lastLayer};
        if (player->playOnAwake) player->isPlaying = true;
        // Runs for players that are not playing too, so a stopped one still shows its current
        // frame.
        ShowFrame(*player);
    }
}

void VideoPlayerSystem::Update(double dt) {
    for (Entity entity : entities) {
        if (!coordinator.IsActive(entity)) continue;
        VideoPlayer* player = coordinator.Find<VideoPlayer>(entity);
        if (!player || !player->isPlaying) continue;
        player->elapsed += dt;
        if (player->elapsed < VideoFrameStep) continue;
        player->currentFrame += 1;
        // Subtracting the step keeps the remainder: with dt 0.05, elapsed goes 0.05 to 0.0166,
        // then 0.0666 to 0.0332.
        player->elapsed -= VideoFrameStep;
        const std::int64_t frames = player->clip.lastLayer - player->clip.firstLayer + 1;
        // Layers 5 to 7 make 3 frames, so reaching 3 wraps to 0. The frames <= 0 test comes first
        // because a negative count cast to unsigned would be huge.
        if (frames <= 0 || player->currentFrame >= static_cast<std::uint64_t>(frames)) {
            player->currentFrame = 0;
            // ShowFrame still follows, so a clip that ends without looping rests on its first
            // frame, not its last.
            if (!player->isLooping) player->isPlaying = false;
        }
        ShowFrame(*player);
    }
}

bool VideoPlayerSystem::GetIsPlaying(Entity entity, bool& playing) {
    const VideoPlayer* player = coordinator.Find<VideoPlayer>(entity);
    playing = player && player->isPlaying;
    return player != nullptr;
}

bool VideoPlayerSystem::SetIsPlaying(Entity entity, bool playing) {
    VideoPlayer* player = coordinator.Find<VideoPlayer>(entity);
    if (player) player->isPlaying = playing;
    return player != nullptr;
}

void VideoPlayerSystem::ShowFrame(const VideoPlayer& player) {
    if (player.clip.arrayIndex < 0 || player.clip.arrayIndex >= MaxTextureArrays) return;
    Mesh* mesh = graphics.FindMesh(MeshId{player.meshId});
    // Checked before any vertex is written, so a mesh without a batch stays unchanged.
    if (!mesh || !graphics.FindBatch(mesh->batchId)) return;
    const auto slot = static_cast<std::int32_t>(player.clip.arrayIndex);
    const auto layer = static_cast<std::int32_t>(player.clip.firstLayer + static_cast<std::int64_t>(player.currentFrame));
    for (Vertex& vertex : mesh->vertices) {
        vertex.arraySlot = slot;
        vertex.layer = layer;
    }
    graphics.MarkBatchNotBuilt(mesh->batchId);
}

} // namespace vesk
