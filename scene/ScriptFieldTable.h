#pragma once
// Script field values preset by scene files, per entity and field name. The scene loader fills it;
// the script runtime copies the values into new script instances.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ecs/Types.h"

namespace vesk {

// Script field types, named in scene files as FieldTypeName gives.
enum class FieldType : std::uint32_t {
    None = 0,
    Float,
    Double,
    Bool,
    Char,
    Byte,
    Short,
    Int,
    Long,
    UByte,
    UShort,
    UInt,
    ULong,
    Vector2,
    Vector3,
    Vector4,
    Entity,
};

// The scene-file name ("Float", "Vector3" ...); "None" for anything outside the enumeration.
const char* FieldTypeName(FieldType type);
// Exact, case-sensitive; unknown texts give None.
FieldType ParseFieldType(std::string_view text);
// Bytes the value occupies at the start of a value buffer; 0 for None.
std::size_t FieldTypeWidth(FieldType type);


struct StoredFieldValue {
    // FieldTypeName of a field type (unknown texts become "None").
    std::string typeName = "None";
    std::string fieldName;
    // The value at offset 0, little-endian, in the width of its type; every other byte 0.
    std::array<std::uint8_t, 16> buffer{};
};

using EntityFieldValues = std::unordered_map<std::string, StoredFieldValue>;

// Entity -> field name -> stored value, of the running game.
using StoredFieldValues = std::unordered_map<Entity, EntityFieldValues>;

} // namespace vesk
