#pragma once
// The embedded Mono script runtime: assemblies, script classes, one instance per scripted entity,
// lifecycle calls from the scene and contact events from physics. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "ecs/Types.h"

class Coordinator;
class CameraSystem;
struct CollisionInfo;

class ScriptHost {
public:
    static void StartRuntime();
    static void StopRuntime();

    static void BeginScene(Coordinator* coordinator, std::shared_ptr<CameraSystem> cameraSystem);
    static void EndScene();
    static void CreateAllInstances();
    static void CreateInstanceIfMissing(Entity entity);
    static bool HasClass(const std::string& fullName);

    static void CallInit(Entity entity);
    static void CallUpdate(Entity entity, float seconds);
    static void CallCollisionEnter(Entity entity, const CollisionInfo& info);
    static void CallCollisionStay(Entity entity, const CollisionInfo& info);
    static void CallCollisionExit(Entity entity, const CollisionInfo& info);
    static void CallTriggerEnter(Entity entity, Entity other);
    static void CallTriggerStay(Entity entity, Entity other);
    static void CallTriggerExit(Entity entity, Entity other);
};
