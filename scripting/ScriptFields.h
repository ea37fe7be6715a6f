#pragma once
// Script field types, their names in scene files, and the fields a script class exposes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "scene/ScriptFieldTable.h"

typedef struct _MonoClass MonoClass;
typedef struct _MonoClassField MonoClassField;

namespace vesk {

// Managed type name (as Mono spells it, "System.Single") to field type.
const std::unordered_map<std::string, FieldType>& ManagedTypeTable();

// Value buffers hold the largest field type, Vector4.
constexpr std::size_t FieldBufferSize = 16;

struct FieldDescriptor {
    FieldType type = FieldType::None;
    std::string name;
    MonoClassField* fieldHandle = nullptr;
};

// Sorted by byte-wise name order.
using FieldTable = std::map<std::string, FieldDescriptor>;

// Records the class's own non-private fields into `table`, one console line per field.
void EnumerateFields(MonoClass* classHandle, FieldTable& table);

} // namespace vesk
