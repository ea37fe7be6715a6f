#pragma once
// Every record the engine stores, registered in the order that gives them their component type ids
// (signatures, the scripts' component list and saved bit positions depend on it).
#include <type_traits>

#include "ecs/Coordinator.h"
#include "scene/ComponentTables.h"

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
    // A component added since takes the next ids, in the order of the tables' list (a record
    // registered above keeps its id).
#define VESK_REGISTER_TABLE_RECORD(table) \
    coordinator.RegisterComponent<typename std::remove_cvref_t<decltype(tables::table)>::RecordType>();
    VESK_ENGINE_COMPONENT_TABLES(VESK_REGISTER_TABLE_RECORD)
#undef VESK_REGISTER_TABLE_RECORD
}

} // namespace vesk
