#pragma once
// A component described once: its name in scene files, each file key with the record member it
// fills and the kind of value it takes, and, for the script API, the C# property and the internal
// calls behind it. The scene loader reads and checks components from these tables, scripts test
// for them through them, the build writes the C# properties from them and the docs test checks
// the pages' kinds against them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ecs/Coordinator.h"
#include "platform/Math.h"

namespace vesk {

// How a file value is read. What a missing key gives is part of the kind: zero, false or empty,
// except for the kinds that keep the record's own default.
enum class FieldKind : std::uint8_t {
    Float,        // any number, as a 32-bit float (wrong kinds: "Field is not a float: ...")
    Number,       // any number
    KeptNumber,   // any number; missing keeps the record's default
    Integer,      // an integer, its low 32 bits
    Byte,         // an integer, its low 8 bits; missing keeps the record's default
    Bool,         // true reads as true, anything else as false (a non-boolean is reported)
    StrictBool,   // true or false (wrong kinds: "Field is not a boolean: ...")
    Text,         // a string
    RequiredText, // a string that must be given (a missing one is reported)
    Vec2,         // {"x", "y"}
    Vec3,         // {"x", "y", "z"}
    Object,       // an object the component reads itself
    TextList,     // a list of strings, read by the component itself
};

// The word the pages use for a kind.
constexpr std::string_view FieldKindWord(FieldKind kind) {
    switch (kind) {
    case FieldKind::Float:
    case FieldKind::Number:
    case FieldKind::KeptNumber:
        return "number";
    case FieldKind::Integer:
    case FieldKind::Byte:
        return "integer";
    case FieldKind::Bool:
    case FieldKind::StrictBool:
        return "`true`/`false`";
    case FieldKind::Text:
    case FieldKind::RequiredText:
        return "string";
    case FieldKind::Vec2:
    case FieldKind::Vec3:
        return "vector";
    case FieldKind::Object:
        return "object";
    case FieldKind::TextList:
        return "list of strings";
    }
    return "";
}

// A C# property of the component's ScriptCore class: the internal calls that get and set it (the
// setter null for a read-only one) and an optional comment written above it. With `fromMember` the
// engine makes both calls from the field's member (quick calls of those names: the value of the
// entity's record, or its default with a warning when the entity has none; a setter refuses a
// number that is not finite), and the call list holds neither.
struct ScriptProperty {
    const char* name = nullptr;
    const char* type = nullptr;
    const char* getter = nullptr;
    const char* setter = nullptr;
    const char* comment = nullptr;
    bool fromMember = false;
};

// The member a key fills; none for a key the component's own hooks read.
template <typename Record>
using FieldMember = std::variant<std::monostate, float Record::*, double Record::*, std::uint32_t Record::*,
                                 std::int32_t Record::*, std::uint8_t Record::*, bool Record::*,
                                 std::string Record::*, vec2 Record::*, vec3 Record::*>;

// The C# declarations of the calls made from a member (ScriptProperty::fromMember): the getter's
// result and parameters, and the setter's parameters (its result is void). Empty `getResult` for a
// member of a kind scripts cannot exchange this way (texts, bytes, none).
struct MemberCallForms {
    std::string_view getResult, getParameters, setParameters;
};
template <typename Record> constexpr MemberCallForms FormsOf(const FieldMember<Record>& member) {
    switch (member.index()) {
    case 1:
        return {"float", "(uint entity)", "(uint entity, float value)"};
    case 2:
        return {"double", "(uint entity)", "(uint entity, double value)"};
    case 3:
        return {"uint", "(uint entity)", "(uint entity, uint value)"};
    case 4:
        return {"int", "(uint entity)", "(uint entity, int value)"};
    case 6:
        return {"bool", "(uint entity)", "(uint entity, bool value)"};
    case 8:
        return {"void", "(uint entity, out Vector2 value)", "(uint entity, ref Vector2 value)"};
    case 9:
        return {"void", "(uint entity, out Vector3 value)", "(uint entity, ref Vector3 value)"};
    default:
        return {};
    }
}

template <typename Record> struct Field {
    std::string_view key; // empty: a property scripts have but files do not
    FieldKind kind = FieldKind::Number;
    FieldMember<Record> member{};
    const char* asset = nullptr; // for an asset identifier: what it names ("texture", "sound" ...)
    ScriptProperty script{};
};

class FieldReader;

template <typename Record> struct ComponentTable {
    using RecordType = Record;
    std::string_view name;
    std::span<const Field<Record>> fields;
    // The ScriptCore class Entity.HasComponent answers for; null when scripts cannot test for it.
    const char* scriptType = nullptr;
    // Every entity has one: the defaults when the file gives none.
    bool always = false;
    // Attach a copy of one default record rather than a new one moved in: cheaper for records whose
    // containers allocate when made.
    bool copyDefaults = false;
    // Builds the record before its fields are read (default: the record's defaults).
    Record (*make)(FieldReader&) = nullptr;
    // Runs once the fields are read into the attached record.
    void (*finish)(FieldReader&, Record&, Coordinator&, Entity) = nullptr;
};

// The reading of one component object of a scene file, for tables' reads and hooks (the loader
// makes it; the values it gives and the messages it writes are the loader's).
class FieldReader {
public:
    FieldReader(void* sceneReader, void* members) : reader(sceneReader), object(members) {}
    float Float(std::string_view key);
    double Number(std::string_view key);
    void KeptNumber(std::string_view key, float& field);
    std::uint32_t Integer(std::string_view key);
    void Byte(std::string_view key, std::uint8_t& field);
    bool Bool(std::string_view key);
    bool StrictBool(std::string_view key);
    std::string Text(std::string_view key);
    std::string RequiredText(std::string_view key);
    std::vector<std::string> TextList(std::string_view key);
    vec2 Vec2(std::string_view key);
    vec3 Vec3(std::string_view key);
    // An asset identifier that names no asset of the game is reported.
    void CheckAsset(std::string_view key, const std::string& uuid, const char* kind);
    // Messages from here on name the entity.
    void NameEntity(const std::string& name);
    void* SceneReaderState() const { return reader; }
    void* MembersState() const { return object; }

private:
    void* reader;
    void* object;
};

// A table with its record type erased, as the loader and the script host keep them.
struct ComponentField {
    std::string_view key;
    FieldKind kind;
    const char* asset;
    ScriptProperty script;
    MemberCallForms made{}; // the forms of the calls made from the member (script.fromMember)
};

struct ComponentDescription {
    std::string_view name;
    std::vector<std::string_view> keys; // the file keys, in reading order
    std::vector<ComponentField> fields;
    const char* scriptType = nullptr;
    bool always = false;
    void (*read)(FieldReader&, Coordinator&, Entity) = nullptr;
    void (*attachDefaults)(Coordinator&, Entity) = nullptr;
    bool (*has)(Coordinator&, Entity) = nullptr;
    // While a scene runs: a default record added (the systems see it at once), or the record removed.
    void (*add)(Coordinator&, Entity) = nullptr;
    void (*remove)(Coordinator&, Entity) = nullptr;
};

// A JSON number in a 32-bit float member: values beyond the float range become infinities.
float ToFloatRange(double value);

// Reads field I of a table into the record. The table is a constant, so the member and the kind
// are settled when this is compiled and each field costs only its read.
template <const auto& Table, std::size_t I, typename Record> void ReadField(FieldReader& in, Record& record) {
    constexpr const auto& field = Table.fields[I];
    constexpr std::size_t alternative = field.member.index();
    if constexpr (!field.key.empty() && alternative != 0) {
        auto& target = record.*std::get<alternative>(field.member);
        using Value = std::remove_cvref_t<decltype(target)>;
        if constexpr (std::is_same_v<Value, float>) {
            if constexpr (field.kind == FieldKind::Float)
                target = in.Float(field.key);
            else if constexpr (field.kind == FieldKind::KeptNumber)
                in.KeptNumber(field.key, target);
            else
                target = ToFloatRange(in.Number(field.key));
        } else if constexpr (std::is_same_v<Value, double>) {
            target = in.Number(field.key);
        } else if constexpr (std::is_same_v<Value, std::uint32_t> || std::is_same_v<Value, std::int32_t>) {
            target = static_cast<Value>(in.Integer(field.key));
        } else if constexpr (std::is_same_v<Value, std::uint8_t>) {
            in.Byte(field.key, target);
        } else if constexpr (std::is_same_v<Value, bool>) {
            if constexpr (field.kind == FieldKind::StrictBool)
                target = in.StrictBool(field.key);
            else
                target = in.Bool(field.key);
        } else if constexpr (std::is_same_v<Value, std::string>) {
            if constexpr (field.kind == FieldKind::RequiredText)
                target = in.RequiredText(field.key);
            else
                target = in.Text(field.key);
            if constexpr (field.asset != nullptr) in.CheckAsset(field.key, target, field.asset);
        } else if constexpr (std::is_same_v<Value, vec2>) {
            target = in.Vec2(field.key);
        } else {
            target = in.Vec3(field.key);
        }
    }
}

template <typename Function> constexpr bool Given(Function function) {
    return function != nullptr;
}

template <const auto& Table> ComponentDescription Describe() {
    using R = typename std::remove_cvref_t<decltype(Table)>::RecordType;
    ComponentDescription description;
    description.name = Table.name;
    description.scriptType = Table.scriptType;
    description.always = Table.always;
    for (const Field<R>& field : Table.fields) {
        if (!field.key.empty()) description.keys.push_back(field.key);
        description.fields.push_back(
            {field.key, field.kind, field.asset, field.script,
             field.script.fromMember ? FormsOf<R>(field.member) : MemberCallForms{}});
    }
    description.read = [](FieldReader& in, Coordinator& coordinator, Entity entity) {
        // Attached first, then filled in place.
        R* record = nullptr;
        if constexpr (Given(Table.make)) {
            record = coordinator.Attach(entity, Table.make(in));
        } else if constexpr (Table.copyDefaults) {
            static const R defaults{};
            record = coordinator.Attach(entity, defaults);
        } else {
            record = coordinator.Attach(entity, R{});
        }
        if (!record) return; // the entity has one already
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (ReadField<Table, I>(in, *record), ...);
        }
        (std::make_index_sequence<Table.fields.size()>{});
        if constexpr (Given(Table.finish)) Table.finish(in, *record, coordinator, entity);
    };
    description.attachDefaults = [](Coordinator& coordinator, Entity entity) {
        coordinator.Attach(entity, R{});
    };
    description.has = [](Coordinator& coordinator, Entity entity) {
        return coordinator.Find<R>(entity) != nullptr;
    };
    description.add = [](Coordinator& coordinator, Entity entity) { coordinator.AddComponent(entity, R{}); };
    description.remove = [](Coordinator& coordinator, Entity entity) {
        coordinator.RemoveComponent<R>(entity);
    };
    return description;
}

// The components scene files and scripts know, in reading order: the engine's own, then any added.
std::span<const ComponentDescription> ComponentDescriptions();
// Adds a component (for example one only a test knows); its record type must be registered with
// the coordinators it is loaded into.
void AddComponentDescription(ComponentDescription description);

} // namespace vesk
