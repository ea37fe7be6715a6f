// Transform, camera and rendering calls.
#include <memory>

#include "assets/AssetManager.h"
#include "transform/TransformSystem.h"
#include "render/CameraSystem.h"
#include "render/GraphicsManager.h"
#include "render/RenderRecords.h"
#include "render/RenderSystem.h"
#include "scripting/InternalCallSupport.h"
#include "scripting/ScriptHost.h"

namespace vesk {

namespace {

// Transform reads go through the running scene's coordinator; between scenes they read zero.
void ReadTransform(Entity entity, vec3* out, vec3 Transform::*field, const char* call) {
    if (!out) return;
    *out = vec3{};
    Coordinator* coordinator = SceneCoordinator();
    if (!coordinator) {
        ReportNoScene(call);
        return;
    }
    if (const Transform* transform = RequireComponent<Transform>(*coordinator, entity, call, "Transform"))
        *out = transform->*field;
}

// A value that is not finite is refused: it would spread through the model matrix to the picture,
// the box and the children.
void WriteTransform(Entity entity, const vec3* value, void (TransformSystem::*setter)(Entity, vec3), const char* call,
                    const char* what) {
    if (!value || !RequireComponent<Transform>(entity, call, "Transform") || !AcceptFinite(call, entity, what, *value))
        return;
    (Game().systems.transformSystem.get()->*setter)(entity, *value);
}

void TransformComponent_GetTranslation(Entity entity, vec3* out) {
    ReadTransform(entity, out, &Transform::position, "TransformComponent_GetTranslation");
}
void TransformComponent_GetRotation(Entity entity, vec3* out) {
    ReadTransform(entity, out, &Transform::rotation, "TransformComponent_GetRotation");
}
void TransformComponent_GetScale(Entity entity, vec3* out) {
    ReadTransform(entity, out, &Transform::scale, "TransformComponent_GetScale");
}
void TransformComponent_SetTranslation(Entity entity, const vec3* value) {
    WriteTransform(entity, value, &TransformSystem::SetTransformPosition, "TransformComponent_SetTranslation",
                   "translation");
}
void TransformComponent_SetRotation(Entity entity, const vec3* value) {
    WriteTransform(entity, value, &TransformSystem::SetTransformRotation, "TransformComponent_SetRotation", "rotation");
}
void TransformComponent_SetScale(Entity entity, const vec3* value) {
    WriteTransform(entity, value, &TransformSystem::SetTransformScale, "TransformComponent_SetScale", "scale");
}

// The camera system of the running scene, or null after saying so.
CameraSystem* SceneCameras(const char* call) {
    CameraSystem* cameras = ScriptHost::GetCameraSystem().get();
    if (!cameras) ReportNoScene(call);
    return cameras;
}

// Whether the entity can become the camera in use: it is already, or it has a Camera. Checked here
// rather than left to the camera system, whose report would be written from inside the call.
bool CanTakeOver(Entity entity, const char* call) {
    if (entity == Game().graphics.mainCamera) return true;
    return RequireComponent<Camera>(entity, call, "Camera") != nullptr;
}

void CameraSystem_SetPosition(const vec2* position) {
    if (position && AcceptFinite("CameraSystem_SetPosition", "position", *position))
        Game().graphics.SetDefaultCameraPosition(*position);
}

// An entity without a Camera cannot take over; the zoom then goes to the camera already in use.
void CameraSystem_SetZoom(Entity entity, float zoom) {
    constexpr const char* call = "CameraSystem_SetZoom";
    CameraSystem* cameras = SceneCameras(call);
    if (!cameras || !AcceptFinite(call, entity, "zoom", zoom)) return;
    const Entity inUse = Game().graphics.mainCamera;
    if (!cameras->SetZoom(CanTakeOver(entity, call) ? entity : inUse, zoom))
        ReportMissingComponent(call, inUse, "Camera");
}

void CameraSystem_SetMain(Entity entity) {
    CameraSystem* cameras = SceneCameras("CameraSystem_SetMain");
    if (cameras && RequireComponent<Camera>(entity, "CameraSystem_SetMain", "Camera")) cameras->SetDefaultCamera(entity);
}

void CameraSystem_SetActive(Entity entity) {
    CameraSystem* cameras = SceneCameras("CameraSystem_SetActive");
    if (cameras && CanTakeOver(entity, "CameraSystem_SetActive")) cameras->SetMainCamera(entity);
}

// Only the camera in use gives way; any other entity is left as it is (and named when it is no camera).
void CameraSystem_Disable(Entity entity) {
    CameraSystem* cameras = SceneCameras("CameraSystem_Disable");
    if (!cameras) return;
    if (entity != Game().graphics.mainCamera) RequireComponent<Camera>(entity, "CameraSystem_Disable", "Camera");
    cameras->Disable(entity);
}

// Between scenes too: the bloom stays with the camera entity for the next frame that draws it.
void CameraSystem_SetBloom(float intensity) {
    if (!AcceptFinite("CameraSystem_SetBloom", "bloom intensity", intensity)) return;
    if (!Game().systems.cameraSystem->SetBloom(intensity))
        ReportMissingComponent("CameraSystem_SetBloom", Game().graphics.mainCamera, "Camera");
}

void RenderSystem_SetVisibility(Entity entity, MonoBoolean visible) {
    if (RequireComponent<Renderer>(entity, "RenderSystem_SetVisibility", "Renderer"))
        Game().systems.renderSystem->SetVisibility(entity, visible != 0);
}

void RenderSystem_SetDebugMode(MonoBoolean showColliders) {
    Game().systems.renderSystem->SetDebugMode(showColliders != 0);
}

void RenderSystem_SetTextureToEntity(Entity entity, MonoString* textureId) {
    if (!RequireComponent<Renderer>(entity, "RenderSystem_SetTextureToEntity", "Renderer")) return;
    const std::string identifier = ManagedText(textureId).Str();
    Guarded("RenderSystem_SetTextureToEntity",
            [&] { Game().systems.renderSystem->SetTextureToEntity(entity, identifier); });
}

std::uint32_t RenderSystem_GetClickedEntity(std::int32_t targetIndex) {
    return Game().systems.renderSystem->GetClickedEntity(targetIndex);
}

} // namespace

VESK_DEFINE_CALL_FAMILY(Transform)
VESK_DEFINE_CALL_FAMILY(Camera)
VESK_DEFINE_CALL_FAMILY(Render)

} // namespace vesk
