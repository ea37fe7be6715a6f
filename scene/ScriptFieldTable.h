#pragma once
// Script field values preset by scene files, per entity and field name. The scene loader fills it;
// the script runtime copies the values into new script instances.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ecs/Types.h"

namespace vesk {

struct StoredFieldValue {
    // One of "None", "Float", "Double", "Bool", "Char", "Byte", "Short", "Int", "Long", "UByte",
    // "UShort", "UInt", "ULong", "Vector2", "Vector3", "Vector4", "Entity" (unknown texts become "None").
    std::string typeName = "None";
    std::string fieldName;
    // The value at offset 0, little-endian, in the width of its type; every other byte 0.
    std::array<std::uint8_t, 16> buffer{};
};

using EntityFieldValues = std::unordered_map<std::string, StoredFieldValue>;

// Entity -> field name -> stored value. Lives for the whole process.
std::unordered_map<Entity, EntityFieldValues>& storedFieldValues();

} // namespace vesk
