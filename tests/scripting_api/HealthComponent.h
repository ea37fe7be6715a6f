#pragma once
// A component with a script API added from outside the engine, the way docs/engine/README.md shows:
// the record and its table, whose properties' calls the engine makes from the members. The test
// registers both; the build writes the C# class from the same table (WriteHealthClass.cpp).
#include "scene/ComponentTable.h"

namespace probes {

// The record.
struct Health {
    float current = 100;
    float max = 100;
    bool shielded = false;
};

// Its table: the file keys, the members they fill, and the script properties.
inline constexpr vesk::Field<Health> HealthFields[] = {
    {"current",
     vesk::FieldKind::Float,
     &Health::current,
     nullptr,
     {"Current", "float", "Health_GetCurrent", "Health_SetCurrent", nullptr, true}},
    {"max",
     vesk::FieldKind::Float,
     &Health::max,
     nullptr,
     {"Max", "float", "Health_GetMax", "Health_SetMax", nullptr, true}},
    {"shielded",
     vesk::FieldKind::StrictBool,
     &Health::shielded,
     nullptr,
     {"Shielded", "bool", "Health_GetShielded", "Health_SetShielded", nullptr, true}},
};
inline constexpr vesk::ComponentTable<Health> HealthTable{
    .name = "Health", .fields = HealthFields, .scriptType = "Probes.Health"};

} // namespace probes
