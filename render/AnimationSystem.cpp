/*
 * Plays sprite-sheet animations by rewriting the texture coordinates of existing quads. Update
 * adds the frame's seconds to each playing entity's timer, turns whole frame times into steps,
 * lets AdvanceFrame pick the new frame and has SetFrameUV store its cell in the mesh. SetFrameUV
 * then marks the mesh's batch as not built, which is how the change gets to the drawing side. The
 * play and pause calls only change flags unless a restart is asked for.
 */
#include "render/AnimationSystem.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"

namespace vesk {

namespace {

bool HasMesh(const Renderer& renderer) { return renderer.meshCreated && MeshId{renderer.meshId} != InvalidMeshId; }

// Whole frame times in `elapsed`, kept within what a frame counter can hold.
std::uint32_t WholeSteps(double elapsed, double timePerFrame) {
    const double steps = std::floor(elapsed / timePerFrame);
    // Written as a negation so that a NaN also gives no steps.
    if (!(steps > 0)) return 0;
    const double limit = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    // Converting a double too large for the integer type is undefined, so the value is capped
    // first.
    return static_cast<std::uint32_t>(steps < limit ? steps : limit);
}

} // namespace

void AdvanceFrame(Animation& animation, std::uint32_t steps) {
    // Play-once wins over looping when both are set. The run ends when a step goes past endFrame,
    // not on landing there: the last frame keeps its full time, and looping, if set, takes over
    // with the next step. With neither flag the frame stays.
    if (animation.playOnce) {
        animation.currentFrame += steps;
        if (animation.currentFrame > animation.endFrame) {
            animation.currentFrame = animation.endFrame;
            animation.playOnce = false;
        }
    } else if (animation.isLooping) {
        const std::uint32_t range = animation.endFrame - animation.startFrame + 1u;
        // An end one below the start spans every 32-bit value: the modulus is then the whole range.
        const std::uint32_t offset = animation.currentFrame - animation.startFrame + steps;
        // With frames 4 to 7, frame 6 and 3 steps, the offset is 5 and the range 4, which leaves
        // 1: frame 5, as counting 7, 4, 5 gives.
        animation.currentFrame = animation.startFrame + (range == 0 ? offset : offset % range);
    }
}

void AnimationSystem::Init() {
    for (Entity entity : entities) {
        const Renderer* renderer = coordinator.Find<Renderer>(entity);
        const Animation* animation = coordinator.Find<Animation>(entity);
        // Paused and inactive entities are included, since they also need the right cell before
        // they first move.
        if (renderer && animation) SetFrameUV(*renderer, *animation);
    }
}

void AnimationSystem::Update(double seconds) {
    for (Entity entity : entities) {
        if (!coordinator.IsActive(entity)) continue;
        const Renderer* renderer = coordinator.Find<Renderer>(entity);
        Animation* animation = coordinator.Find<Animation>(entity);
        if (!renderer || !animation || !renderer->isAnimated) continue;
        animation->elapsed += seconds;
        // A frame time of zero (or less) would make every frame infinitely many steps: the frame stays.
        if (!(animation->timePerFrame > 0)) continue;
        const std::uint32_t steps = WholeSteps(animation->elapsed, animation->timePerFrame);
        if (steps == 0) continue;
        // Only the time used up is taken off: 0.25 seconds at 0.1 per frame makes 2 steps and
        // leaves about 0.05 for the next update.
        animation->elapsed -= static_cast<double>(steps) * animation->timePerFrame;
        AdvanceFrame(*animation, steps);
        SetFrameUV(*renderer, *animation);
    }
}

void AnimationSystem::SetFrameUV(const Renderer& renderer, const Animation& animation) {
    if (!HasMesh(renderer)) return;
    Mesh* mesh = graphics.FindMesh(MeshId{renderer.meshId});
    if (!mesh) return;
    // Triangles and lines have fewer corners than a cell: they keep their texture coordinates.
    if (mesh->vertices.size() < 4 || animation.spritesPerRow == 0) return;
    // Cells are counted row by row from the top left, while v falls from 1 downwards. With 4
    // sprites per row and cells of 0.25 x 0.5, frame 6 is column 2, row 1: u from 0.5 to 0.75, v
    // from 0.5 down to 0.
    const std::uint32_t col = animation.currentFrame % animation.spritesPerRow;
    const std::uint32_t row = animation.currentFrame / animation.spritesPerRow;
    const float u0 = static_cast<float>(col) * animation.frameWidth;
    const float u1 = u0 + animation.frameWidth;
    const float vTop = 1.0f - static_cast<float>(row) * animation.frameHeight;
    const float vBottom = vTop - animation.frameHeight;
    // The corners are expected in the order top left, top right, bottom right, bottom left;
    // another order would turn or mirror the sprite.
    mesh->vertices[0].uv = {u0, vTop};
    mesh->vertices[1].uv = {u1, vTop};
    mesh->vertices[2].uv = {u1, vBottom};
    mesh->vertices[3].uv = {u0, vBottom};
    if (!graphics.FindBatch(mesh->batchId)) {
        Log(LogLevel::Error, "AnimationSystem", "Mesh ", mesh->id, " is in no batch (batch ", mesh->batchId,
            "): its new frame is not drawn");
        return;
    }
    graphics.MarkBatchNotBuilt(mesh->batchId);
}

void AnimationSystem::Restart(const Renderer& renderer, Animation& animation) {
    animation.currentFrame = animation.startFrame;
    // Clearing the timer gives the first frame its full time instead of what the old frame had
    // left.
    animation.elapsed = 0;
    SetFrameUV(renderer, animation);
}

namespace {
void ReportMissing(const char* operation, Entity entity) {
    Log(LogLevel::Error, "AnimationSystem", operation, ": entity ", entity,
        " needs both a Renderer and an Animation component");
}
} // namespace

void AnimationSystem::PlayAnimation(Entity entity, bool restart, bool setModes, bool playOnce, bool isLooping) {
    Renderer* renderer = coordinator.Find<Renderer>(entity);
    Animation* animation = coordinator.Find<Animation>(entity);
    if (!renderer || !animation) return ReportMissing("PlayAnimation", entity);
    renderer->isAnimated = true;
    // Without setModes the playOnce and isLooping arguments are ignored and the record keeps its
    // own modes.
    if (setModes) {
        animation->playOnce = playOnce;
        animation->isLooping = isLooping;
    }
    if (restart) Restart(*renderer, *animation);
}

void AnimationSystem::PauseAnimation(Entity entity, bool restart) {
    Renderer* renderer = coordinator.Find<Renderer>(entity);
    Animation* animation = coordinator.Find<Animation>(entity);
    if (!renderer || !animation) return ReportMissing("PauseAnimation", entity);
    // The timer is kept, so without a restart playing resumes in the middle of the same frame.
    renderer->isAnimated = false;
    if (restart) Restart(*renderer, *animation);
}

// The quad is not touched here: it keeps its old cell until a later step, restart or Init writes
// the new one.
void AnimationSystem::SetAnimation(Entity entity, const Animation& record) {
    if (Animation* animation = coordinator.Find<Animation>(entity))
        *animation = record;
    else
        coordinator.AddComponent(entity, record);
}

} // namespace vesk
