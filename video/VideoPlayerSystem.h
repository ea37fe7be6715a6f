#pragma once
// Plays decoded clips on entity meshes: a frame counter per player advanced at a fixed step of frame
// time, and the mesh's vertices pointed at the layer of the frame shown. No decoding happens here.
#include <cstdint>

#include "ecs/System.h"
#include "ecs/Types.h"
#include "video/VideoRecords.h"

namespace vesk {

class Coordinator;
class GraphicsManager;
struct VideoPlayer;

// Frame time between two frame advances (about 29.94 frames per second, whatever the clip's own rate).
constexpr double VideoFrameStep = 0.0334;

class VideoPlayerSystem : public System {
public:
    VideoPlayerSystem(Coordinator& coordinator, GraphicsManager& graphics)
        : coordinator(coordinator), graphics(graphics) {}

    // Scene start, after the render start made the meshes: every player takes its entity's mesh and
    // its clip (decoded now when no one loaded it before) and shows its current frame; a player set
    // to play on awake starts playing.
    void Init();
    // Once per rendered frame in play mode: every active, playing player accumulates `dt` and
    // advances at most one frame once a step is due, wrapping to frame 0 at the end (and stopping
    // there unless it loops).
    void Update(double dt);

    // Operations behind the scripts' video calls; false when the entity has no VideoPlayer.
    bool GetIsPlaying(Entity entity, bool& playing);
    // Pausing keeps the current frame and the time towards the next one; playing continues from them.
    bool SetIsPlaying(Entity entity, bool playing);

private:
    // Points the player's mesh at its current frame; nothing when there is no clip, mesh or batch.
    void ShowFrame(const VideoPlayer& player);

    Coordinator& coordinator;
    GraphicsManager& graphics;
};

} // namespace vesk
