#include "scripting/ScriptFields.h"

#include <array>
#include <iostream>

#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>

namespace vesk {

namespace {

struct FieldTypeInfo {
    const char* name;
    std::size_t width;
};

constexpr std::array<FieldTypeInfo, 17> fieldTypeInfo{{
    {"None", 0},   {"Float", 4},  {"Double", 8},  {"Bool", 1},    {"Char", 2},    {"Byte", 1},
    {"Short", 2},  {"Int", 4},    {"Long", 8},    {"UByte", 1},   {"UShort", 2},  {"UInt", 4},
    {"ULong", 8},  {"Vector2", 8}, {"Vector3", 12}, {"Vector4", 16}, {"Entity", 4},
}};

// The access value is the low three bits; 0 is compiler-controlled and 1 private, the rest qualify.
constexpr std::uint32_t ExposedAccessMask = 6;

}  // namespace

const char* FieldTypeName(FieldType type) {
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

const std::unordered_map<std::string, FieldType>& ManagedTypeTable() {
    // No managed type maps to UByte: System.Byte is Byte, and System.SByte has no entry.
    static const std::unordered_map<std::string, FieldType> table{
        {"System.Single", FieldType::Float},   {"System.Double", FieldType::Double},
        {"System.Boolean", FieldType::Bool},   {"System.Char", FieldType::Char},
        {"System.Byte", FieldType::Byte},      {"System.Int16", FieldType::Short},
        {"System.Int32", FieldType::Int},      {"System.Int64", FieldType::Long},
        {"System.UInt16", FieldType::UShort},  {"System.UInt32", FieldType::UInt},
        {"System.UInt64", FieldType::ULong},   {"Core.Vector2", FieldType::Vector2},
        {"Core.Vector3", FieldType::Vector3},  {"Core.Vector4", FieldType::Vector4},
        {"ScriptCore.Entity", FieldType::Entity},
    };
    return table;
}

void EnumerateFields(MonoClass* classHandle, FieldTable& table) {
    if (!classHandle) return;
    const auto& managedTypes = ManagedTypeTable();
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(classHandle, &iterator)) {
        const char* name = mono_field_get_name(field);
        if ((mono_field_get_flags(field) & ExposedAccessMask) == 0) continue;

        char* typeName = mono_type_get_name(mono_field_get_type(field));
        FieldType type = FieldType::None;
        if (auto found = managedTypes.find(typeName ? typeName : ""); found != managedTypes.end())
            type = found->second;
        else
            std::cout << "Unknown Type: " << (typeName ? typeName : "") << "\n";
        if (typeName) mono_free(typeName);

        std::cout << name << " Type: " << FieldTypeName(type) << "\n";
        table[name] = FieldDescriptor{type, name, field};
    }
}

} // namespace vesk
