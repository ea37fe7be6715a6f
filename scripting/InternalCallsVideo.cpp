// Video-player calls: adapters over the video player system. An entity without a VideoPlayer is
// reported and answers "not playing".
#include "scripting/InternalCallSupport.h"
#include "video/VideoPlayerSystem.h"

namespace vesk {

namespace {

VideoPlayerSystem& Videos() { return *Game().systems.videoPlayerSystem; }

void ReportMissingPlayer(const char* call, Entity entity) { ReportMissingComponent(call, entity, "VideoPlayer"); }

void VideoPlayerComponent_GetIsPlaying(Entity entity, MonoBoolean* isPlaying) {
    bool playing = false;
    if (!Videos().GetIsPlaying(entity, playing)) ReportMissingPlayer("VideoPlayerComponent_GetIsPlaying", entity);
    if (isPlaying) *isPlaying = ToManaged(playing);
}

// The managed side passes the bool by reference: one byte the call reads.
void VideoPlayerComponent_SetIsPlaying(Entity entity, const MonoBoolean* isPlaying) {
    if (!isPlaying) return;
    if (!Videos().SetIsPlaying(entity, *isPlaying != 0))
        ReportMissingPlayer("VideoPlayerComponent_SetIsPlaying", entity);
}

void VideoPlayerComponent_Play(Entity entity) {
    if (!Videos().SetIsPlaying(entity, true)) ReportMissingPlayer("VideoPlayerComponent_Play", entity);
}

void VideoPlayerComponent_Stop(Entity entity) {
    if (!Videos().SetIsPlaying(entity, false)) ReportMissingPlayer("VideoPlayerComponent_Stop", entity);
}

} // namespace

VESK_DEFINE_CALL_FAMILY(Video)

} // namespace vesk
