#pragma once
// Every record the engine stores, registered in the order that gives them their component type ids
// (signatures, the scripts' component list and saved bit positions depend on it).
#include "audio/AudioRecords.h"
#include "ecs/Components.h"
#include "ecs/Coordinator.h"
#include "physics/PhysicsRecords.h"
#include "render/RenderRecords.h"
#include "statemachine/StateMachineRecord.h"
#include "tilemap/TilemapRecord.h"
#include "video/VideoRecords.h"

namespace vesk {

inline void RegisterEngineRecords(Coordinator& coordinator) {
    coordinator.RegisterComponent<Name>();
    coordinator.RegisterComponent<Transform>();
    coordinator.RegisterComponent<Renderer>();
    coordinator.RegisterComponent<StateMachineComponent>();
    coordinator.RegisterComponent<AABBCollider2D>();
    coordinator.RegisterComponent<Rigidbody2D>();
    coordinator.RegisterComponent<Textbox>();
    coordinator.RegisterComponent<Animation>();
    coordinator.RegisterComponent<UI>();
    coordinator.RegisterComponent<AudioSource>();
    coordinator.RegisterComponent<ScriptComponent>();
    coordinator.RegisterComponent<Camera>();
    coordinator.RegisterComponent<VideoPlayer>();
    coordinator.RegisterComponent<Tilemap>();
}

} // namespace vesk
