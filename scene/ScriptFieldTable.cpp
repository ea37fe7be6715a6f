#include "scene/ScriptFieldTable.h"

namespace vesk {

std::unordered_map<Entity, EntityFieldValues>& storedFieldValues() {
    static std::unordered_map<Entity, EntityFieldValues> table;
    return table;
}

} // namespace vesk
