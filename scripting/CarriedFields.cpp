/*
 * Copies the fields of managed objects and the statics of classes into plain C++ snapshots, and
 * writes the values that changed into another object or class, which may live in another domain.
 * ShapeOf sorts a type into the few forms handled here, KindOf turns it into a text that must
 * match on both sides, Capture reads a value and Make builds it again; arrays, lists and structs
 * go through these recursively. Restoring takes two snapshots, the starting and the current one,
 * and works on their difference. Metadata lookups are kept in a CarryCache held by the context.
 */
#include "scripting/CarriedFields.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

namespace vesk {

namespace {

using Form = CarriedValue::Form;

// How a value of a type is read and written.
enum class Shape { None, Bits, Text, Enum, Reference, Array, List, Struct };

struct FieldEntry {
    MonoClassField* field = nullptr;
    MonoType* type = nullptr;
    std::string name;
    // The text KindOf gives for the type. Two fields are taken as compatible when these texts are
    // equal.
    std::string kind;
};

struct EnumMember {
    // The member's value in the low bytes, in the width of the enum, and 0 above, so that it
    // compares directly with captured bits.
    std::uint64_t bits = 0;
    std::string name;
};

} // namespace

// Looked up once per class and domain.
struct CarryCache {
    // Empty texts are kept too: they record that a type was looked at and cannot be carried.
    std::unordered_map<MonoClass*, std::string> kinds;
    // Fields that cannot be carried are left out here and in staticFields, whereas structFields
    // keeps them with an empty kind, because one such field rules out the whole struct.
    std::unordered_map<MonoClass*, std::vector<FieldEntry>> instanceFields;
    std::unordered_map<MonoClass*, std::vector<FieldEntry>> staticFields;
    std::unordered_map<MonoClass*, std::vector<EnumMember>> enumMembers;
    std::unordered_map<MonoClass*, std::vector<FieldEntry>> structFields;
    std::unordered_map<MonoClass*, std::pair<MonoClassField*, MonoClassField*>> listParts; // _items, _size
};

namespace {

// Makes the cache on first use. Its keys are the runtime's class pointers, which mean nothing once
// their domain is unloaded, so a cache must not be used beyond the domain it was filled from.
CarryCache& CacheOf(const CarryContext& context) {
    if (!context.cache) context.cache = std::make_shared<CarryCache>();
    return *context.cache;
}

std::string ClassName(MonoClass* klass) {
    const std::string space = mono_class_get_namespace(klass);
    return space.empty() ? mono_class_get_name(klass) : space + "." + mono_class_get_name(klass);
}

std::string TypeName(MonoType* type) {
    // The runtime allocates this name, so it is copied and given back with mono_free.
    char* name = mono_type_get_name(type);
    std::string text = name ? name : "";
    if (name) mono_free(name);
    return text;
}

// Without an entity class in the context nothing counts as an entity, and fields of class type are
// then not carried.
bool IsEntityClass(MonoClass* klass, const CarryContext& context) {
    return context.entityClass &&
           (klass == context.entityClass || mono_class_is_subclass_of(klass, context.entityClass, false));
}

// The List<T> storage this build of the class library uses; null when it is not a List<T> we know.
bool ListParts(MonoClass* klass, MonoClassField*& items, MonoClassField*& size) {
    if (std::strcmp(mono_class_get_namespace(klass), "System.Collections.Generic") != 0 ||
        std::strcmp(mono_class_get_name(klass), "List`1") != 0)
        return false;
    items = mono_class_get_field_from_name(klass, "_items");
    size = mono_class_get_field_from_name(klass, "_size");
    // The fields are later read and written raw, as an array pointer and a 32-bit count, so their
    // types are checked and not just their names.
    return items && size && mono_type_get_type(mono_field_get_type(items)) == MONO_TYPE_SZARRAY &&
           mono_type_get_type(mono_field_get_type(size)) == MONO_TYPE_I4;
}

// ListParts, looked up once per class and domain.
bool CachedListParts(MonoClass* klass, const CarryContext& context, MonoClassField*& items,
                     MonoClassField*& size) {
    CarryCache& cache = CacheOf(context);
    auto [found, added] = cache.listParts.try_emplace(klass);
    // ListParts can set one or both pointers and still fail, for example on a type check. Both are
    // cleared so that a later lookup, which tests just the pointers, gives the same answer as the
    // first.
    if (added && !ListParts(klass, found->second.first, found->second.second))
        found->second = {nullptr, nullptr};
    items = found->second.first;
    size = found->second.second;
    return items && size;
}

// Taken from the declared type of the items field, T[] for a List of T, so no list object is
// needed.
MonoClass* ElementClass(MonoClassField* itemsField) {
    return mono_class_get_element_class(mono_class_from_mono_type(mono_field_get_type(itemsField)));
}

// Looks at the type alone, not at what it contains: an array has Shape::Array even when its
// elements cannot be carried, and it is KindOf that finds this out. Types not listed, such as
// object, native integers and arrays of several dimensions, give None.
Shape ShapeOf(MonoType* type, const CarryContext& context) {
    switch (mono_type_get_type(type)) {
    case MONO_TYPE_BOOLEAN:
    case MONO_TYPE_CHAR:
    case MONO_TYPE_I1:
    case MONO_TYPE_U1:
    case MONO_TYPE_I2:
    case MONO_TYPE_U2:
    case MONO_TYPE_I4:
    case MONO_TYPE_U4:
    case MONO_TYPE_I8:
    case MONO_TYPE_U8:
    case MONO_TYPE_R4:
    case MONO_TYPE_R8:
        return Shape::Bits;
    case MONO_TYPE_STRING:
        return Shape::Text;
    case MONO_TYPE_VALUETYPE:
        return mono_class_is_enum(mono_class_from_mono_type(type)) ? Shape::Enum : Shape::Struct;
    case MONO_TYPE_CLASS:
        return IsEntityClass(mono_class_from_mono_type(type), context) ? Shape::Reference : Shape::None;
    case MONO_TYPE_SZARRAY:
        return Shape::Array;
    case MONO_TYPE_GENERICINST: {
        MonoClass* klass = mono_class_from_mono_type(type);
        MonoClassField *items = nullptr, *size = nullptr;
        // Generic value types are turned away here, so a nullable int, for example, is not
        // carried. Of the generic classes just List passes.
        return !mono_class_is_valuetype(klass) && CachedListParts(klass, context, items, size) ? Shape::List
                                                                                               : Shape::None;
    }
    default:
        return Shape::None;
    }
}

bool IsStatic(MonoClassField* field) {
    return mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC;
}

std::string KindOf(MonoType* type, const CarryContext& context, int depth = 0);

// The struct's instance fields, each with its kind; empty kinds mark fields that cannot be carried.
const std::vector<FieldEntry>& StructFields(MonoClass* klass, const CarryContext& context, int depth) {
    CarryCache& cache = CacheOf(context);
    if (auto found = cache.structFields.find(klass); found != cache.structFields.end()) return found->second;
    // The list is filled outside the cache because KindOf can come back to this function for a
    // nested struct. That may rehash structFields, and an entry put in early would be seen half
    // filled.
    std::vector<FieldEntry> fields;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator)) {
        if (IsStatic(field)) continue;
        MonoType* type = mono_field_get_type(field);
        fields.push_back({field, type, mono_field_get_name(field), KindOf(type, context, depth + 1)});
    }
    return cache.structFields.emplace(klass, std::move(fields)).first->second;
}

// Builds a text that spells out a type down to its parts: a list of int gives
// "list<System.Int32>", and a struct P with two floats gives "struct
// P{X:System.Single;Y:System.Single;}". Empty means the type cannot be carried. A struct that
// holds an array of itself goes round until the depth guard returns an empty text, which then
// empties each kind on the way back up.
std::string KindOf(MonoType* type, const CarryContext& context, int depth) {
    if (depth > 8) return {}; // no value nests this deep by value; a guard against odd metadata
    MonoClass* klass = mono_class_from_mono_type(type);
    CarryCache& cache = CacheOf(context);
    if (auto found = cache.kinds.find(klass); found != cache.kinds.end()) return found->second;
    std::string kind;
    switch (ShapeOf(type, context)) {
    case Shape::None:
        break;
    case Shape::Bits:
    case Shape::Text:
        kind = TypeName(type);
        break;
    case Shape::Enum:
        // The members are not part of the text, so an enum whose members were renumbered still
        // matches; Make then finds the value by member name.
        kind = "enum " + TypeName(type);
        break;
    case Shape::Reference:
        // The prefix is followed by the declared type. The class of the object actually held is
        // noted by Capture.
        kind = "ref " + TypeName(type);
        break;
    case Shape::Array: {
        const std::string element =
            KindOf(mono_class_get_type(mono_class_get_element_class(klass)), context, depth + 1);
        if (!element.empty()) kind = "array<" + element + ">";
        break;
    }
    case Shape::List: {
        MonoClassField *items = nullptr, *size = nullptr;
        CachedListParts(klass, context, items, size);
        const std::string element = KindOf(mono_class_get_type(ElementClass(items)), context, depth + 1);
        if (!element.empty()) kind = "list<" + element + ">";
        break;
    }
    case Shape::Struct: {
        kind = "struct " + TypeName(type) + "{";
        for (const FieldEntry& field : StructFields(klass, context, depth)) {
            // One field that cannot be carried rules out the struct, as Make has to fill in all of
            // its fields.
            if (field.kind.empty()) {
                kind.clear();
                break;
            }
            // Names and order of the fields go into the text, so a struct that gained, lost or
            // renamed a field no longer matches. Make relies on this when it pairs the parts by
            // position.
            kind += field.name + ":" + field.kind + ";";
        }
        if (!kind.empty()) kind += "}";
        break;
    }
    }
    cache.kinds.emplace(klass, kind);
    return kind;
}

const std::vector<FieldEntry>& InstanceFields(MonoClass* klass, const CarryContext& context) {
    CarryCache& cache = CacheOf(context);
    auto [found, added] = cache.instanceFields.try_emplace(klass);
    if (!added) return found->second;
    // mono_class_get_fields gives a class's own fields, so the base classes are walked as well,
    // from the most derived one up to stopAt, whose own fields are left out. A derived class's
    // fields therefore come before those of its bases.
    for (MonoClass* current = klass; current && current != context.stopAt;
         current = mono_class_get_parent(current)) {
        void* iterator = nullptr;
        while (MonoClassField* field = mono_class_get_fields(current, &iterator)) {
            if (IsStatic(field)) continue;
            MonoType* type = mono_field_get_type(field);
            std::string kind = KindOf(type, context);
            if (!kind.empty())
                found->second.push_back({field, type, mono_field_get_name(field), std::move(kind)});
        }
    }
    return found->second;
}

// Lists the statics the class itself declares; those of its base classes are not included.
const std::vector<FieldEntry>& StaticFields(MonoClass* klass, const CarryContext& context) {
    CarryCache& cache = CacheOf(context);
    auto [found, added] = cache.staticFields.try_emplace(klass);
    if (!added) return found->second;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator)) {
        const std::uint32_t flags = mono_field_get_flags(field);
        // Constants live in the metadata; thread-static fields have no single value.
        if (!(flags & MONO_FIELD_ATTR_STATIC) || (flags & MONO_FIELD_ATTR_LITERAL) ||
            mono_field_get_offset(field) == static_cast<std::uint32_t>(-1))
            continue;
        MonoType* type = mono_field_get_type(field);
        std::string kind = KindOf(type, context);
        if (!kind.empty())
            found->second.push_back({field, type, mono_field_get_name(field), std::move(kind)});
    }
    return found->second;
}

const std::vector<EnumMember>& EnumMembers(MonoClass* klass, const CarryContext& context) {
    CarryCache& cache = CacheOf(context);
    auto [found, added] = cache.enumMembers.try_emplace(klass);
    if (!added) return found->second;
    // Reading a static field through the runtime takes the class's vtable in the right domain. If
    // there is none, the member list stays empty and captured enum values remain plain numbers.
    MonoVTable* vtable = mono_class_vtable(context.domain ? context.domain : mono_domain_get(), klass);
    if (!vtable) return found->second;
    void* iterator = nullptr;
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator)) {
        // The members are the literal fields; this skips the instance field that holds an enum's
        // own value.
        if (!(mono_field_get_flags(field) & MONO_FIELD_ATTR_LITERAL)) continue;
        // Cleared for each member because the runtime writes just the enum's width. For an int
        // enum, -1 becomes 0x00000000FFFFFFFF here, the same bits Capture gets from a field.
        std::uint64_t bits = 0;
        mono_field_static_get_value(vtable, field, &bits);
        found->second.push_back({bits, mono_field_get_name(field)});
    }
    return found->second;
}

// The size of a value as it lies in a field: the whole struct for a value type, one pointer for a
// reference.
int ValueSize(MonoType* type) {
    int alignment = 0;
    return mono_type_size(type, &alignment);
}

// Offsets of a value type's fields count the object header of its boxed form.
constexpr std::ptrdiff_t BoxHeader = sizeof(MonoObject);

CarriedValue Capture(MonoType* type, const char* address, const CarryContext& context);

// Reads the first count elements, which for a list may be fewer than the array holds. The caller
// must keep count within the array's length.
CarriedValue CaptureElements(MonoArray* array, std::size_t count, const CarryContext& context) {
    CarriedValue value;
    value.form = Form::Sequence;
    // The element class comes from the array object itself, which may be more derived than the one
    // the field declares.
    MonoClass* element =
        mono_class_get_element_class(mono_object_get_class(reinterpret_cast<MonoObject*>(array)));
    MonoType* elementType = mono_class_get_type(element);
    const int size = mono_class_array_element_size(element);
    value.items.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        value.items.push_back(Capture(elementType, mono_array_addr_with_size(array, size, i), context));
    return value;
}

// Reads a reference out of raw field or element memory by copying, so the address needs no type of
// its own.
template <typename T> T* ReferenceAt(const char* address) {
    T* reference = nullptr;
    std::memcpy(&reference, address, sizeof reference);
    return reference;
}

// Reads the value at address, which points at the value itself, or at the reference for strings,
// objects, arrays and lists. A null reference leaves the result in its default form, so a null
// list and an empty one stay apart. Nothing managed is kept in the result: objects become an
// entity id with a class name.
CarriedValue Capture(MonoType* type, const char* address, const CarryContext& context) {
    CarriedValue value;
    MonoClass* klass = mono_class_from_mono_type(type);
    switch (ShapeOf(type, context)) {
    case Shape::None:
        break;
    case Shape::Bits:
        value.form = Form::Bits;
        // Copies just the type's width, 1 byte for a bool and 8 for a double, into the low end of
        // the bits.
        std::memcpy(&value.bits, address, static_cast<std::size_t>(ValueSize(type)));
        break;
    case Shape::Enum: {
        std::memcpy(&value.bits, address, mono_class_value_size(klass, nullptr));
        value.form = Form::Bits;
        // A value that names a member is carried by that name, the first one listed if several
        // share the value. Anything else, such as flags 1 and 4 combined to 5 with no member for
        // 5, stays a number.
        for (const EnumMember& member : EnumMembers(klass, context))
            if (member.bits == value.bits) {
                value.form = Form::Enum;
                value.text = member.name;
                break;
            }
        break;
    }
    case Shape::Text:
        if (MonoString* text = ReferenceAt<MonoString>(address)) {
            char* utf8 = mono_string_to_utf8(text);
            value.form = Form::Text;
            value.text = utf8 ? utf8 : "";
            if (utf8) mono_free(utf8);
        }
        break;
    case Shape::Reference:
        if (MonoObject* object = ReferenceAt<MonoObject>(address)) {
            std::uint32_t id = NoEntity;
            if (context.entityIdField) mono_field_get_value(object, context.entityIdField, &id);
            value.form = Form::Reference;
            value.entity = id;
            // The class of the object itself, not the field's declared class, is noted, because
            // resolve is given this name to find the counterpart.
            value.text = ClassName(mono_object_get_class(object));
        }
        break;
    case Shape::Array:
        if (MonoArray* array = ReferenceAt<MonoArray>(address))
            value = CaptureElements(array, mono_array_length(array), context);
        break;
    case Shape::List:
        if (MonoObject* list = ReferenceAt<MonoObject>(address)) {
            MonoClassField *itemsField = nullptr, *sizeField = nullptr;
            CachedListParts(klass, context, itemsField, sizeField);
            MonoArray* items = nullptr;
            std::int32_t size = 0;
            mono_field_get_value(list, itemsField, &items);
            mono_field_get_value(list, sizeField, &size);
            // Set before the items are looked at, so that a list with no elements is still carried
            // as an empty sequence.
            value.form = Form::Sequence;
            // A list's array is usually longer than the list: with 5 elements in room for 8, just
            // the first 5 are read. The minimum keeps the read inside the array should the two
            // fields disagree.
            if (items && size > 0)
                value =
                    CaptureElements(items, std::min<std::size_t>(size, mono_array_length(items)), context);
        }
        break;
    case Shape::Struct:
        value.form = Form::Struct;
        // Field offsets include the boxed header, but address points at the bare struct. With a
        // header of 16 bytes, a second float at offset 20 is read at address + 4. The same holds
        // for a struct inside a struct.
        for (const FieldEntry& field : StructFields(klass, context, 0))
            value.items.push_back(
                Capture(field.type, address + (mono_field_get_offset(field.field) - BoxHeader), context));
        break;
    }
    return value;
}

// A value made in the new domain: plain bits, or an object (a string, array, list, script object or
// boxed struct).
struct Made {
    std::uint64_t bits = 0;
    // Null after a successful Make stands for a null reference, unless the shape is one that uses
    // the bits.
    MonoObject* object = nullptr;
};

// What mono_field_set_value and its kin take for a value of this shape.
void* ArgumentOf(Made& made, Shape shape) {
    switch (shape) {
    case Shape::Bits:
    case Shape::Enum:
        return &made.bits;
    case Shape::Struct:
        return mono_object_unbox(made.object);
    default:
        return made.object;
    }
}

bool Make(const CarriedValue& value, MonoType* type, const CarryContext& context, Made& made);

// Makes an array of exactly items.size() elements. One element that cannot be made fails the whole
// array, so a field never receives part of its elements; array may then be set although the result
// is false.
bool MakeArray(const std::vector<CarriedValue>& items, MonoClass* element, const CarryContext& context,
               MonoArray*& array) {
    MonoDomain* domain = context.domain ? context.domain : mono_domain_get();
    array = mono_array_new(domain, element, items.size());
    if (!array) return false;
    MonoType* elementType = mono_class_get_type(element);
    const Shape shape = ShapeOf(elementType, context);
    const int size = mono_class_array_element_size(element);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Made made;
        if (!Make(items[i], elementType, context, made)) return false;
        char* slot = mono_array_addr_with_size(array, size, i);
        switch (shape) {
        case Shape::Bits:
        case Shape::Enum:
            // The low bytes of the bits are the value in the element's width, the reverse of the
            // copy in Capture.
            std::memcpy(slot, &made.bits, static_cast<std::size_t>(size));
            break;
        case Shape::Struct:
            // A struct may contain references, and the collector has to learn of references stored
            // in the array, so this is not a plain memcpy. The reference case below uses a barrier
            // for the same reason.
            mono_gc_wbarrier_value_copy(slot, mono_object_unbox(made.object), 1, element);
            break;
        default:
            mono_gc_wbarrier_set_arrayref(array, slot, made.object);
            break;
        }
    }
    return true;
}

// The reverse of Capture: builds value as an instance of type in the context's domain, or in the
// current domain if none is set. False means it cannot be made, and made is then not to be used.
// Callers compare the kinds first, so the form of the value is not checked for each shape.
bool Make(const CarriedValue& value, MonoType* type, const CarryContext& context, Made& made) {
    MonoDomain* domain = context.domain ? context.domain : mono_domain_get();
    MonoClass* klass = mono_class_from_mono_type(type);
    const Shape shape = ShapeOf(type, context);
    // Null suits the shapes that are references and leaves made.object null; for numbers, enums
    // and structs it is a failure.
    if (value.form == Form::Null)
        return shape == Shape::Text || shape == Shape::Reference || shape == Shape::Array ||
               shape == Shape::List;
    switch (shape) {
    case Shape::None:
        return false;
    case Shape::Bits:
        made.bits = value.bits;
        return value.form == Form::Bits;
    case Shape::Enum:
        // A number that had no member name is taken over as it is. A named member is looked up
        // again, so if Red moved from 1 to 2, a carried Red becomes 2.
        if (value.form == Form::Bits) {
            made.bits = value.bits;
            return true;
        }
        for (const EnumMember& member : EnumMembers(klass, context))
            if (member.name == value.text) {
                made.bits = member.bits;
                return true;
            }
        return false; // the member is gone from the enum
    case Shape::Text:
        made.object = reinterpret_cast<MonoObject*>(mono_string_new(domain, value.text.c_str()));
        return true;
    case Shape::Reference:
        made.object = context.resolve ? context.resolve(value.entity, value.text) : nullptr;
        // Fails when no object was found for the entity, or when the one found does not fit the
        // declared class, which may have changed meanwhile.
        return made.object && mono_object_isinst(made.object, klass);
    case Shape::Array: {
        MonoArray* array = nullptr;
        const bool made_ = MakeArray(value.items, mono_class_get_element_class(klass), context, array);
        made.object = reinterpret_cast<MonoObject*>(array);
        return made_;
    }
    case Shape::List: {
        MonoClassField *itemsField = nullptr, *sizeField = nullptr;
        CachedListParts(klass, context, itemsField, sizeField);
        MonoObject* list = mono_object_new(domain, klass);
        MonoMethod* constructor = mono_class_get_method_from_name(klass, ".ctor", 0);
        if (!list || !constructor) return false;
        MonoObject* exception = nullptr;
        // The list's own constructor runs first, so that whatever else the list holds is set up
        // normally before its items and size are replaced.
        mono_runtime_invoke(constructor, list, nullptr, &exception);
        MonoArray* items = nullptr;
        if (exception || !MakeArray(value.items, ElementClass(itemsField), context, items)) return false;
        std::int32_t size = static_cast<std::int32_t>(value.items.size());
        // The new array has just the carried elements, so size equals its length: 5 elements
        // carried from an array of 8 come back in an array of 5.
        mono_field_set_value(list, itemsField, items);
        mono_field_set_value(list, sizeField, &size);
        made.object = list;
        return true;
    }
    case Shape::Struct: {
        // The struct is built in its boxed form because mono_field_set_value works on an object;
        // users of the result unbox it again.
        MonoObject* boxed = mono_object_new(domain, klass);
        if (!boxed) return false;
        const std::vector<FieldEntry>& fields = StructFields(klass, context, 0);
        // Parts are paired by position, in the order StructFields gave when they were captured, so
        // a different count cannot be matched up.
        if (fields.size() != value.items.size()) return false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            Made part;
            if (!Make(value.items[i], fields[i].type, context, part)) return false;
            mono_field_set_value(boxed, fields[i].field, ArgumentOf(part, ShapeOf(fields[i].type, context)));
        }
        made.object = boxed;
        return true;
    }
    }
    return false;
}

// Tries the same position first, which hits at once when both lists have the same layout. It also
// keeps apart a base and a derived field of the same name, where the search by name would give the
// first one.
const CarriedField* Find(const FieldSnapshot& snapshot, const std::string& name, std::size_t hint) {
    if (hint < snapshot.size() && snapshot[hint].name == name) return &snapshot[hint];
    for (const CarriedField& field : snapshot)
        if (field.name == name) return &field;
    return nullptr;
}

// The same lookup among a class's fields.
const FieldEntry* Find(const std::vector<FieldEntry>& fields, const std::string& name, std::size_t hint) {
    if (hint < fields.size() && fields[hint].name == name) return &fields[hint];
    for (const FieldEntry& field : fields)
        if (field.name == name) return &field;
    return nullptr;
}

// The changed fields of `current`, each handed to `write` with the target's field of its name and kind.
template <typename Write>
CarryResult RestoreChanged(const std::vector<FieldEntry>& targetFields, const FieldSnapshot& current,
                           const FieldSnapshot& starting, const CarryContext& context, Write write) {
    CarryResult result;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const CarriedField& field = current[i];
        const CarriedField* start = Find(starting, field.name, i);
        // A field still at its starting value is left alone and counts as neither kept nor
        // dropped, so the target keeps what its own code set. If speed started at 5 and is still
        // 5, a target that now starts at 7 stays at 7; had it been changed to 8, 8 would be
        // written. A field missing from the starting snapshot counts as changed.
        if (start && start->kind == field.kind && start->value == field.value) continue; // never changed
        const FieldEntry* target = Find(targetFields, field.name, i);
        Made made;
        // The value is made completely before anything is written, so a dropped field leaves the
        // target's own value untouched.
        if (!target || target->kind != field.kind || !Make(field.value, target->type, context, made)) {
            result.dropped.push_back(field.name);
            continue;
        }
        write(*target, ArgumentOf(made, ShapeOf(target->type, context)));
        ++result.kept;
    }
    return result;
}

} // namespace

// Gives an empty text for a null class as well as for a type that cannot be carried.
std::string CarriedKind(MonoClass* typeClass, const CarryContext& context) {
    return typeClass ? KindOf(mono_class_get_type(typeClass), context) : std::string();
}

// Takes a snapshot of the object's carriable instance fields, in the order of InstanceFields. Null
// gives an empty snapshot.
FieldSnapshot CaptureFields(MonoObject* object, const CarryContext& context) {
    FieldSnapshot snapshot;
    if (!object) return snapshot;
    const char* base = reinterpret_cast<const char*>(object);
    // Here the offsets are used as they are: they count from the start of the object, header
    // included, and base is that start.
    for (const FieldEntry& field : InstanceFields(mono_object_get_class(object), context))
        snapshot.push_back({field.name, field.kind,
                            Capture(field.type, base + mono_field_get_offset(field.field), context)});
    return snapshot;
}

FieldSnapshot CaptureStatics(MonoClass* classHandle, const CarryContext& context) {
    FieldSnapshot snapshot;
    if (!classHandle) return snapshot;
    MonoVTable* vtable = mono_class_vtable(context.domain ? context.domain : mono_domain_get(), classHandle);
    if (!vtable) return snapshot;
    for (const FieldEntry& field : StaticFields(classHandle, context)) {
        // The runtime copies the value out as it lies in a field: the bits, a reference or the struct.
        std::vector<std::uint64_t> storage((static_cast<std::size_t>(ValueSize(field.type)) + 7) / 8 + 1, 0);
        // The storage is in 8-byte words, rounded up with one to spare: a struct of 12 bytes gets
        // (12 + 7) / 8 + 1 = 3 words. It is thus aligned and large enough for whatever the runtime
        // writes.
        mono_field_static_get_value(vtable, field.field, storage.data());
        snapshot.push_back({field.name, field.kind,
                            Capture(field.type, reinterpret_cast<const char*>(storage.data()), context)});
    }
    return snapshot;
}

// Writes the fields that differ between the two snapshots into target, matched by name and kind
// against the fields of target's own class. A null target gives an empty result, with nothing
// listed as dropped.
CarryResult RestoreChangedFields(MonoObject* target, const FieldSnapshot& current,
                                 const FieldSnapshot& starting, const CarryContext& context) {
    if (!target) return {};
    return RestoreChanged(InstanceFields(mono_object_get_class(target), context), current, starting, context,
                          [&](const FieldEntry& field, void* argument) {
                              mono_field_set_value(target, field.field, argument);
                          });
}

CarryResult RestoreChangedStatics(MonoClass* target, const FieldSnapshot& current,
                                  const FieldSnapshot& starting, const CarryContext& context) {
    MonoVTable* vtable =
        target ? mono_class_vtable(context.domain ? context.domain : mono_domain_get(), target) : nullptr;
    // With no class to write to, the names in current are reported as dropped without a
    // comparison, so unchanged fields are listed too.
    if (!vtable) {
        CarryResult result;
        for (const CarriedField& field : current)
            result.dropped.push_back(field.name);
        return result;
    }
    return RestoreChanged(StaticFields(target, context), current, starting, context,
                          [&](const FieldEntry& field, void* argument) {
                              mono_field_static_set_value(vtable, field.field, argument);
                          });
}

// Asks the runtime to run the class's static constructor through
// RuntimeHelpers.RunClassConstructor, which does nothing if it has already run. False when the
// class is null, the helper is not found or the call throws.
bool RunStaticInitialiser(MonoClass* classHandle) {
    // Looked up on the first call and kept, a failed lookup included.
    static MonoMethod* const run = [] {
        MonoClass* helpers =
            mono_class_from_name(mono_get_corlib(), "System.Runtime.CompilerServices", "RuntimeHelpers");
        return helpers ? mono_class_get_method_from_name(helpers, "RunClassConstructor", 1) : nullptr;
    }();
    if (!run || !classHandle) return false;
    // A RuntimeTypeHandle is the runtime's type pointer.
    MonoType* type = mono_class_get_type(classHandle);
    // The handle is a value type, so the call takes the address of the pointer and not the pointer
    // itself.
    void* arguments[] = {&type};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(run, nullptr, arguments, &exception);
    return !exception;
}

} // namespace vesk
