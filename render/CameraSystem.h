#pragma once
#include "ecs/System.h"

// Chooses the camera the frame is seen through and keeps its matrices current.
class CameraSystem : public System {
public:
    void Update();
    void SelectCamerasAtStart();
    void SetMainCamera(Entity entity);
    void RevertToDefaultCamera();
    void SetDefaultCamera(Entity entity);

    Entity defaultMainCamera = 0;
    bool hasDefault = false;
};
