#include "scene/ScriptFieldTable.h"

std::unordered_map<Entity, EntityFieldValues>& storedFieldValues() {
    static std::unordered_map<Entity, EntityFieldValues> table;
    return table;
}
