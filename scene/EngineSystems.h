#pragma once
// The engine's systems, owned by the game context. The scene manager starts them and runs them
// each frame from the ordered list of scene steps made over them (EngineSceneSteps); the script
// calls reach them through the running game.
#include <memory>

namespace vesk {

class TransformSystem;
class RenderSystem;
class PhysicsSystem;
class AnimationSystem;
class UISystem;
class AudioSystem;
class CameraSystem;
class VideoPlayerSystem;
class StateMachineSystem;
class TilemapSystem;

struct EngineSystems {
    std::shared_ptr<RenderSystem> renderSystem;
    std::shared_ptr<PhysicsSystem> physicsSystem;
    std::shared_ptr<TransformSystem> transformSystem;
    std::shared_ptr<UISystem> uiSystem;
    std::shared_ptr<AnimationSystem> animationSystem;
    std::shared_ptr<AudioSystem> audioSystem;
    std::shared_ptr<CameraSystem> cameraSystem;
    std::shared_ptr<VideoPlayerSystem> videoPlayerSystem;
    std::shared_ptr<StateMachineSystem> stateMachineSystem;
    std::shared_ptr<TilemapSystem> tilemapSystem;
};

} // namespace vesk
