/*
 * Collects the fields a script class exposes and pairs them with engine field types.
 * EnumerateFields walks the class through Mono, filters by access level, and looks up the type's
 * name in the shared table, which is built on first use. A field of an unlisted type is still
 * recorded, with type None.
 */
#include "scripting/ScriptFields.h"

#include "platform/Log.h"

#include <array>

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>

namespace vesk {

namespace {

// Compiler-controlled and private fields are the script's own; every other access level is shown.
bool Exposed(std::uint32_t flags) {
    // The access level is one number held in the masked bits, not a set of independent flags, so
    // it is compared as a whole.
    const std::uint32_t access = flags & MONO_FIELD_ATTR_FIELD_ACCESS_MASK;
    return access != MONO_FIELD_ATTR_COMPILER_CONTROLLED && access != MONO_FIELD_ATTR_PRIVATE;
}

}  // namespace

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
    // Mono keeps its place in this pointer; it must start as null and be passed back unchanged.
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(classHandle, &iterator)) {
        const char* name = mono_field_get_name(field);
        // Only access is tested, so static fields are recorded too; ScriptInstance refuses them
        // when reading or writing.
        if (!Exposed(mono_field_get_flags(field))) continue;

        char* typeName = mono_type_get_name(mono_field_get_type(field));
        FieldType type = FieldType::None;
        if (auto found = managedTypes.find(typeName ? typeName : ""); found != managedTypes.end())
            type = found->second;
        else
            LogRaw(LogLevel::Debug, "Unknown Type: ", (typeName ? typeName : ""));
        // Mono allocates the name for the caller, so it is freed here, after its last use.
        if (typeName) mono_free(typeName);

        LogRaw(LogLevel::Debug, name, " Type: ", FieldTypeName(type));
        // The handle belongs to the loaded class, so the entry must not be used once its domain is
        // unloaded; a reload discovers the classes again.
        table[name] = FieldDescriptor{type, name, field};
    }
}

} // namespace vesk
