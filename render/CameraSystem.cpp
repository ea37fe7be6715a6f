/*
 * Keeps one camera in charge of the picture and recomputes its view and projection when they are
 * marked stale. The choice is held in graphics.mainCamera, while each Camera carries the flags for
 * active, default and stale matrices, which Update reconciles with that choice. Another camera
 * takes over through Activate, which marks both matrices stale; RevertToDefaultCamera hands the
 * picture back to the default. SelectCamerasAtStart has to run after a scene's cameras are loaded
 * and before the first Update, so that no matrix from the file is used.
 */
#include "render/CameraSystem.h"

#include "ecs/Coordinator.h"
#include "platform/Log.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"

namespace vesk {

mat4 CameraView(vec2 position) { return Translate({-position.x, -position.y, -1.0f}); }

mat4 CameraProjection(float width, float height, float zoom) {
    constexpr float near = 0.1f, far = 100.0f;
    // Half extents of the visible box: 1600 by 900 at zoom 2 gives right = 400 and top = 225, so
    // 800 by 450 world units fill the view. Zoom, width and height must not be zero, since they
    // end up as divisors.
    const float right = width / (2.0f * zoom), top = height / (2.0f * zoom);
    const float left = -right, bottom = -top;
    mat4 m = mat4::Identity();
    m.at(0, 0) = 2.0f / (right - left);
    m.at(1, 1) = 2.0f / (top - bottom);
    m.at(2, 2) = -2.0f / (far - near);
    m.at(0, 3) = -(right + left) / (right - left);
    m.at(1, 3) = -(top + bottom) / (top - bottom);
    // Together with the scale above, this maps view z -0.1 to depth -1 and view z -100 to depth 1.
    m.at(2, 3) = -(far + near) / (far - near);
    return m;
}

namespace {
void ReportNoCamera(const char* operation, Entity entity) {
    LogRaw(LogLevel::Error, "[CameraSystem] ", operation, ": entity ", entity, " has no Camera");
}
} // namespace

// Makes the entity the frame's camera, deactivating the previous one; it also becomes the default
// when no default was chosen yet.
void CameraSystem::Activate(Entity entity) {
    Camera* camera = coordinator.Find<Camera>(entity);
    if (!camera) return;
    // Switched off before the new camera is switched on, so activating the camera that is main
    // already leaves it active.
    if (Camera* previous = coordinator.Find<Camera>(graphics.mainCamera)) previous->isActive = false;
    graphics.mainCamera = entity;
    camera->isActive = true;
    camera->viewDirty = true;
    camera->projectionDirty = true;
    if (!hasDefault) {
        defaultMainCamera = entity;
        hasDefault = true;
        camera->isMainCamera = true;
    }
}

void CameraSystem::Update() {
    // The default is found again from the isMainCamera flags on each update.
    hasDefault = false;
    for (Entity entity : entities) {
        Camera* camera = coordinator.Find<Camera>(entity);
        if (!camera) continue;
        if (camera->isMainCamera) {
            // Only one default may remain: a flagged camera met after one was recorded loses its
            // flag.
            if (hasDefault) {
                camera->isMainCamera = false;
            } else {
                defaultMainCamera = entity;
                hasDefault = true;
            }
        }
        // Setting isActive on a camera is enough to make it main; Activate then clears the flag of
        // the camera it replaces.
        if (camera->isActive && entity != graphics.mainCamera) Activate(entity);
    }
    if (const Camera* main = coordinator.Find<Camera>(graphics.mainCamera); main && !main->isActive)
        RevertToDefaultCamera();
    // Looked up again because the revert may have changed the main camera.
    Camera* main = coordinator.Find<Camera>(graphics.mainCamera);
    if (!main) return;
    if (main->viewDirty) {
        const Transform* transform = coordinator.Find<Transform>(graphics.mainCamera);
        // A camera without a Transform looks at the origin.
        const vec3 position = transform ? transform->position : vec3{0, 0, 0};
        main->view = CameraView({position.x, position.y});
        main->viewDirty = false;
    }
    if (main->projectionDirty) {
        main->projection = CameraProjection(main->width, main->height, main->zoom);
        main->projectionDirty = false;
    }
}

void CameraSystem::SelectCamerasAtStart() {
    // The previous scene's default camera is no camera of this scene.
    hasDefault = false;
    for (Entity entity : entities) {
        Camera* camera = coordinator.Find<Camera>(entity);
        if (!camera) continue;
        // A loaded camera's matrices were never computed: the first update computes them, also for a
        // camera whose id already is the main-camera id (entity 0 at the first start, or the previous
        // scene's main camera), which no update activates anew.
        camera->viewDirty = true;
        camera->projectionDirty = true;
        if (camera->isMainCamera) {
            defaultMainCamera = entity;
            hasDefault = true;
        } else if (camera->isActive) {
            // Activated even when it holds the main-camera id already, so that it can become the default.
            Activate(entity);
        }
    }
}

void CameraSystem::SetMainCamera(Entity entity) {
    if (entity == graphics.mainCamera) return;
    if (!coordinator.Find<Camera>(entity)) {
        ReportNoCamera("SetMainCamera", entity);
        return;
    }
    Activate(entity);
}

void CameraSystem::RevertToDefaultCamera() {
    // When the default is main already its isActive flag stays as it is, even if it was just
    // switched off.
    if (graphics.mainCamera == defaultMainCamera) return;
    if (Camera* main = coordinator.Find<Camera>(graphics.mainCamera)) main->isActive = false;
    if (Camera* fallback = coordinator.Find<Camera>(defaultMainCamera)) fallback->isActive = true;
    graphics.mainCamera = defaultMainCamera;
}

void CameraSystem::SetDefaultCamera(Entity entity) {
    // The old flag is cleared first, so naming the current default again leaves it flagged; when
    // the new entity has no Camera the old flag is put back.
    Camera* previous = coordinator.Find<Camera>(defaultMainCamera);
    if (previous) previous->isMainCamera = false;
    if (Camera* camera = coordinator.Find<Camera>(entity)) {
        camera->isMainCamera = true;
        defaultMainCamera = entity;
        hasDefault = true;
        return;
    }
    ReportNoCamera("SetDefaultCamera", entity);
    if (previous) previous->isMainCamera = true;
}

bool CameraSystem::SetZoom(Entity entity, float zoom) {
    SetMainCamera(entity);
    Camera* main = coordinator.Find<Camera>(graphics.mainCamera);
    if (!main) return false;
    main->zoom = zoom;
    main->projectionDirty = true;
    return true;
}

void CameraSystem::Disable(Entity entity) {
    if (entity == graphics.mainCamera) RevertToDefaultCamera();
}

bool CameraSystem::SetBloom(float intensity) {
    Camera* main = coordinator.Find<Camera>(graphics.mainCamera);
    if (!main) return false;
    main->bloomIntensity = intensity;
    return true;
}

} // namespace vesk
