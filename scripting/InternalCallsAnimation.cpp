// Sprite-animation calls: adapters over the animation system, and the animation record scripts
// exchange whole (the Animation component's own 56-byte layout).
#include <cstddef>

#include "render/AnimationSystem.h"
#include "render/RenderRecords.h"
#include "scripting/InternalCallSupport.h"
#include "scripting/ScriptHost.h"

namespace vesk {

static_assert(sizeof(Animation) == 56 && offsetof(Animation, spritesPerCol) == 4 && offsetof(Animation, numFrames) == 8 &&
                  offsetof(Animation, startFrame) == 12 && offsetof(Animation, endFrame) == 16 &&
                  offsetof(Animation, currentFrame) == 20 && offsetof(Animation, timePerFrame) == 24 &&
                  offsetof(Animation, elapsed) == 32 && offsetof(Animation, frameWidth) == 40 &&
                  offsetof(Animation, frameHeight) == 44 && offsetof(Animation, playOnce) == 48 &&
                  offsetof(Animation, isLooping) == 49,
              "scripts exchange the animation record as these 56 bytes");
// ScriptCore.AnimationData is that record.
VESK_MANAGED_FORMS(Animation*, "out AnimationData|ref AnimationData");
VESK_MANAGED_FORMS(const Animation*, "ref AnimationData");

namespace {

AnimationSystem& Animations() { return *Game().systems.animationSystem; }

// A record whose timing or frame size is not finite is refused: the frame count of the next update
// would be computed from it.
bool FiniteRecord(Entity entity, const Animation& record) {
    constexpr const char* call = "AnimationSystem_SetAnimation";
    return AcceptFinite(call, entity, "TimePerFrame", record.timePerFrame) &&
           AcceptFinite(call, entity, "Elapsed", record.elapsed) && AcceptFinite(call, entity, "FrameWidth", record.frameWidth) &&
           AcceptFinite(call, entity, "FrameHeight", record.frameHeight);
}

// An entity without an Animation gets one; an id that names no entity gets nothing.
void AnimationSystem_SetAnimation(Entity entity, const Animation* record) {
    if (record && RequireEntity(Game().coordinator, entity, "AnimationSystem_SetAnimation") && FiniteRecord(entity, *record))
        Animations().SetAnimation(entity, *record);
}

// Playing and pausing need the picture and its animation; the entity is named when one is missing.
bool Animatable(Entity entity, const char* call) {
    return RequireComponent<Renderer>(entity, call, "Renderer") && RequireComponent<Animation>(entity, call, "Animation");
}

void AnimationSystem_PlayAnimation(Entity entity, MonoBoolean restart, MonoBoolean setModes, MonoBoolean playOnce,
                                   MonoBoolean isLooping) {
    if (Animatable(entity, "AnimationSystem_PlayAnimation"))
        Animations().PlayAnimation(entity, restart != 0, setModes != 0, playOnce != 0, isLooping != 0);
}

void AnimationSystem_PauseAnimation(Entity entity, MonoBoolean restart) {
    if (Animatable(entity, "AnimationSystem_PauseAnimation")) Animations().PauseAnimation(entity, restart != 0);
}

// Read through the running scene's coordinator; between scenes (or without the component) the record is zero.
void AnimationComponent_GetData(Entity entity, Animation* out) {
    if (!out) return;
    *out = Animation{};
    Coordinator* coordinator = SceneCoordinator();
    if (!coordinator) {
        ReportNoScene("AnimationComponent_GetData");
        return;
    }
    if (const Animation* animation =
            RequireComponent<Animation>(*coordinator, entity, "AnimationComponent_GetData", "Animation"))
        *out = *animation;
}

} // namespace

VESK_DEFINE_CALL_FAMILY(Animation)

} // namespace vesk
