#pragma once
// The records every layer reads: an entity's name, its transform and its script's class. Each
// subsystem's own records live with it (physics/PhysicsRecords.h, render/RenderRecords.h, ...).
// They are plain, copyable values stored in the packed arrays of the ECS.
// Field order and defaults are the records' contract; file keys equal the field names.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Math.h"
#include "ecs/Types.h"
#include "ecs/Uuid.h"

namespace vesk {

struct Name {
    std::string name = "Unnamed Entity";
    std::string prefabID;
    std::string prefabPath;
};

struct Transform {
    // Drawn whenever a default Transform is built, so creating the component array, clearing it
    // and the fallback record of a failed GetComponent use up uuids too.
    std::uint32_t uuid = NextTransformUuid();
    // The parent link in uuid form; parent below is the entity id, which the transform start-up
    // finds through the coordinator's transformIdentities.
    std::uint32_t parentUUID = 0;
    Entity parent = NoEntity;
    std::vector<Entity> children;
    vec3 position{0, 0, 0};
    vec3 scale{1000, 1000, 1};
    vec3 rotation{0, 0, 0};
    vec3 localPosition{0, 0, 0};
    vec3 localScale{1000, 1000, 1};
    vec3 localRotation{0, 0, 0};
    mat4 model{};
    bool dirty = true;
};

struct ScriptComponent {
    std::string className;
};

} // namespace vesk
