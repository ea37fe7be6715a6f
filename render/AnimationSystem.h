#pragma once
// Sprite-sheet animation: advances an animated entity's frame with time and writes the frame's cell
// into its quad's texture coordinates. The mesh, its texture and its batch stay the same. Playing is
// the Renderer's isAnimated flag.
#include <cstdint>

#include "ecs/System.h"
#include "render/RenderRecords.h"

namespace vesk {

class Coordinator;
class GraphicsManager;
struct Animation;
struct Renderer;

class AnimationSystem : public System {
public:
    AnimationSystem(Coordinator& coordinator, GraphicsManager& graphics)
        : coordinator(coordinator), graphics(graphics) {}

    // Scene start: every animated mesh shows its current frame.
    void Init();
    // Once per frame, after the render update: frames of active, playing entities advance by
    // `seconds`; several at once when the time covers several frames, the remainder carried over.
    void Update(double seconds);
    // The cell of the current frame into the four corners of the renderer's quad.
    void SetFrameUV(const Renderer& renderer, const Animation& animation);

    // Operations behind the scripts' animation calls. Play and pause need a Renderer and an
    // Animation (an error is reported otherwise).
    void PlayAnimation(Entity entity, bool restart, bool setModes, bool playOnce, bool isLooping);
    void PauseAnimation(Entity entity, bool restart);
    // The record replaces the entity's animation whole (frame and timer included), or is added.
    void SetAnimation(Entity entity, const Animation& record);

private:
    void Restart(const Renderer& renderer, Animation& animation);

    Coordinator& coordinator;
    GraphicsManager& graphics;
};

// The frame after `steps` frame times, by the play-once and looping rules (unsigned 32-bit arithmetic).
// Also clears playOnce when a play-once run reaches its end.
void AdvanceFrame(Animation& animation, std::uint32_t steps);

} // namespace vesk
