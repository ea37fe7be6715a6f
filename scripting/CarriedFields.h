#pragma once
// Field values of managed objects taken out of one application domain and put back into objects of
// the same classes in another, after the code was rebuilt. A value is copied out as plain data
// (numbers, texts, enum member names, entity references, lists and structs of those), so it
// outlives the domain it came from.
//
// The three-way rule of a reload: a field whose value the game changed (it differs from the value
// the field started with) is carried into the new object; a field the game never changed keeps
// what the new code and the scene gave the new object.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecs/Types.h"

typedef struct _MonoClass MonoClass;
typedef struct _MonoClassField MonoClassField;
typedef struct _MonoDomain MonoDomain;
typedef struct _MonoObject MonoObject;

namespace vesk {

// One value, free of any domain.
struct CarriedValue {
    enum class Form : std::uint8_t {
        Null,      // a null reference
        Bits,      // a number, bool, char, or an enum value that has no member name
        Text,      // a string
        Enum,      // an enum value by member name (`text`)
        Reference, // a ScriptCore.Entity or script object: `entity`, and the object's class in `text`
        Sequence,  // an array or a List<T>: `items`
        Struct,    // a plain struct: its fields in declaration order, in `items`
    };
    Form form = Form::Null;
    std::uint64_t bits = 0;
    Entity entity = NoEntity;
    std::string text;
    std::vector<CarriedValue> items;

    bool operator==(const CarriedValue& other) const = default;
};

// One field: its name, its kind ("System.Int32", "list<System.String>", "enum Game.Mode" ...) and value.
struct CarriedField {
    std::string name;
    std::string kind;
    CarriedValue value;
};
// In declaration order.
using FieldSnapshot = std::vector<CarriedField>;

// What the copying needs of the running scripts.
struct CarryCache;

struct CarryContext {
    MonoDomain* domain = nullptr; // where new values (strings, arrays, lists) are made
    // Fields declared by this class and its bases are not taken (the ScriptCore.Entity base of
    // scripts, whose id the engine sets itself); null takes every field up to System.Object.
    MonoClass* stopAt = nullptr;
    MonoClass* entityClass = nullptr;        // ScriptCore.Entity: its objects are carried by entity id
    MonoClassField* entityIdField = nullptr; // Entity.ID
    // The object a reference to (entity, class full name) becomes in the new domain; null when
    // there is none, and the field then keeps its new value.
    std::function<MonoObject*(Entity entity, const std::string& className)> resolve;
    // Per-class lookups, made on first use. A context serves one domain: make a new one for the next.
    mutable std::shared_ptr<CarryCache> cache;
};

struct CarryResult {
    std::size_t kept = 0;             // changed values written into the new object
    std::vector<std::string> dropped; // changed fields the new class lacks, or has with another kind
};

// The kind of values a field of this type holds, or empty when such values cannot be carried
// (delegates, dictionaries, other classes).
std::string CarriedKind(MonoClass* typeClass, const CarryContext& context);

// Every instance field of the object (private ones included) whose kind can be carried.
FieldSnapshot CaptureFields(MonoObject* object, const CarryContext& context);
// Every static field of the class whose kind can be carried (constants excepted).
FieldSnapshot CaptureStatics(MonoClass* classHandle, const CarryContext& context);

// The three-way restore: each field of `current` whose value differs from the field of that name in
// `starting` (one missing there counts as changed) is written into the field of the same name and
// kind of `target`. Fields the target's class lacks, or has with another kind, are dropped.
CarryResult RestoreChangedFields(MonoObject* target, const FieldSnapshot& current,
                                 const FieldSnapshot& starting, const CarryContext& context);
// The same for static fields of a class.
CarryResult RestoreChangedStatics(MonoClass* target, const FieldSnapshot& current,
                                  const FieldSnapshot& starting, const CarryContext& context);

// Runs the class's static initialiser now, catching what it throws. False when it threw (its static
// fields are then not to be read).
bool RunStaticInitialiser(MonoClass* classHandle);

} // namespace vesk
