#pragma once
#include "platform/Math.h"
#include "ecs/System.h"

namespace vesk {

class Coordinator;
class GraphicsManager;

// Chooses the camera the frame is seen through and keeps its matrices current.
class CameraSystem : public System {
public:
    CameraSystem(Coordinator& coordinator, GraphicsManager& graphics) : coordinator(coordinator), graphics(graphics) {}

    void Update();
    void SelectCamerasAtStart();
    void SetMainCamera(Entity entity);
    void RevertToDefaultCamera();
    void SetDefaultCamera(Entity entity);

    // Operations behind the scripts' camera calls.
    // Makes the entity main first, then zooms the main camera; false when the main camera entity has no Camera.
    bool SetZoom(Entity entity, float zoom);
    void Disable(Entity entity); // reverts to the default camera when the entity is main
    // Bloom of the main camera; false when the main camera entity has no Camera.
    bool SetBloom(float intensity);

    Entity defaultMainCamera = 0;
    bool hasDefault = false;

private:
    void Activate(Entity entity);
    Coordinator& coordinator;
    GraphicsManager& graphics;
};

// Look-at from (x, y, 1) to (x, y, 0) with up (0, 1, 0): the translation by (-x, -y, -1).
mat4 CameraView(vec2 position);
// Orthographic box of width / zoom by height / zoom around the eye, near 0.1, far 100.
mat4 CameraProjection(float width, float height, float zoom);

} // namespace vesk
