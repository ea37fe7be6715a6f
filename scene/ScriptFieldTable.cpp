/*
 * Maps script field types to their scene-file names and byte widths and back, all from one table
 * indexed by the enum value.
 */
#include "scene/ScriptFieldTable.h"

namespace vesk {

namespace {
struct FieldTypeInfo {
    const char* name;
    std::size_t width;
};

// Rows keep the order of FieldType: Vector3 is value 14, so row 14 gives its name and 12 bytes.
constexpr std::array<FieldTypeInfo, 17> fieldTypeInfo{{
    {"None", 0},   {"Float", 4},  {"Double", 8},  {"Bool", 1},    {"Char", 2},    {"Byte", 1},
    {"Short", 2},  {"Int", 4},    {"Long", 8},    {"UByte", 1},   {"UShort", 2},  {"UInt", 4},
    {"ULong", 8},  {"Vector2", 8}, {"Vector3", 12}, {"Vector4", 16}, {"Entity", 4},
}};

} // namespace

const char* FieldTypeName(FieldType type) {
    // A value past the last row, 17 or more, gets "None" instead of reading outside the table.
    auto index = static_cast<std::uint32_t>(type);
    return index < fieldTypeInfo.size() ? fieldTypeInfo[index].name : "None";
}

FieldType ParseFieldType(std::string_view text) {
    for (std::uint32_t i = 0; i < fieldTypeInfo.size(); ++i)
        if (text == fieldTypeInfo[i].name) return static_cast<FieldType>(i);
    return FieldType::None;
}

std::size_t FieldTypeWidth(FieldType type) {
    auto index = static_cast<std::uint32_t>(type);
    return index < fieldTypeInfo.size() ? fieldTypeInfo[index].width : 0;
}



} // namespace vesk
