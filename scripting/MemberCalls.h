/*
 * Turns the fields of a component table into functions that managed code can call directly.
 * RegisterMemberCalls walks the table at compile time, and a field marked fromMember gets its own
 * MemberCalls instantiation, so the choice of field is part of the function's type and costs no
 * lookup at run time. Register checks the signatures and passes the function addresses on with the
 * names to bind. When managed code makes a call, the record is looked up afresh through Of, then
 * the one member is read or written.
 */
#pragma once
// The internal calls a component table asks the engine to make from its members (a ScriptProperty
// with fromMember): a quick getter and setter per field, over the running scene's records.
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "scene/ComponentTable.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

// Registers the calls of `managedClass` (for example "ScriptCore.InternalCalls") that its
// declarations name; only that class's calls are kept in the registration record.
void AddInternalCallOf(const char* managedClass, const char* name, const void* function);

template <const auto& Table, std::size_t I> struct MemberCalls {
    using Record = typename std::remove_cvref_t<decltype(Table)>::RecordType;
    static constexpr const Field<Record>& field = Table.fields[I];
    static constexpr auto member = std::get<field.member.index()>(field.member);
    using Value = std::remove_cvref_t<decltype(std::declval<Record&>().*member)>;
    // Vectors cross the call through a pointer and other kinds by value; a bool crosses as
    // MonoBoolean, so Get and Set convert it on the way.
    static constexpr bool byPointer = std::is_same_v<Value, vec2> || std::is_same_v<Value, vec3>;
    using Exchanged = std::conditional_t<std::is_same_v<Value, bool>, MonoBoolean, Value>;

    // Null without a scene coordinator or without the record: getters then answer with the default
    // and setters store nothing.
    static Record* Of(Entity entity, const char* call) {
        Coordinator* coordinator = SceneCoordinator();
        return coordinator ? RequireComponent<Record>(*coordinator, entity, call, Table.name.data())
                           : nullptr;
    }
    static bool Acceptable(Entity entity, Value value) {
        // Integers and bools cannot be NaN or infinite, so they skip the check at compile time.
        if constexpr (std::is_floating_point_v<Value> || byPointer)
            return AcceptFinite(field.script.setter, entity,
                                field.key.empty() ? field.script.name : field.key.data(), value);
        return true;
    }

    // Without a record the answer is the member's value in a default-constructed Record, not
    // necessarily zero.
    static Exchanged Get(Entity entity) {
        const Record* record = Of(entity, field.script.getter);
        return static_cast<Exchanged>(record ? record->*member : Record{}.*member);
    }
    static void Set(Entity entity, Exchanged value) {
        Record* record = Of(entity, field.script.setter);
        const Value stored = static_cast<Value>(value);
        // A refused value leaves the member as it was.
        if (record && Acceptable(entity, stored)) record->*member = stored;
    }
    static void GetInto(Entity entity, Value* out) {
        if (!out) return;
        const Record* record = Of(entity, field.script.getter);
        *out = record ? record->*member : Record{}.*member;
    }
    static void SetFrom(Entity entity, const Value* value) {
        Record* record = Of(entity, field.script.setter);
        if (record && value && Acceptable(entity, *value)) record->*member = *value;
    }

    static void Register(const char* managedClass) {
        constexpr MemberCallForms forms = FormsOf<Record>(field.member);
        static_assert(!forms.getResult.empty(), "a member of this kind cannot be exchanged by a made call");
        // The assertions stop the build when a function and its declared managed form disagree,
        // which the casts to const void* would otherwise hide.
        if constexpr (byPointer) {
            static_assert(DeclarationAgrees(&GetInto, forms.getResult, forms.getParameters));
            static_assert(DeclarationAgrees(&SetFrom, "void", forms.setParameters));
            AddInternalCallOf(managedClass, field.script.getter, reinterpret_cast<const void*>(&GetInto));
            // A field without a setter name registers its getter alone.
            if (field.script.setter)
                AddInternalCallOf(managedClass, field.script.setter, reinterpret_cast<const void*>(&SetFrom));
        } else {
            static_assert(DeclarationAgrees(&Get, forms.getResult, forms.getParameters));
            static_assert(DeclarationAgrees(&Set, "void", forms.setParameters));
            AddInternalCallOf(managedClass, field.script.getter, reinterpret_cast<const void*>(&Get));
            if (field.script.setter)
                AddInternalCallOf(managedClass, field.script.setter, reinterpret_cast<const void*>(&Set));
        }
    }
};

template <const auto& Table, std::size_t I> void RegisterMemberCall(const char* managedClass) {
    // The branch is discarded for other fields, so their member kinds need not meet Register's
    // assertions.
    if constexpr (Table.fields[I].script.fromMember) MemberCalls<Table, I>::Register(managedClass);
}

// Registers the calls the table's fields ask to be made from their members, as calls of
// `managedClass`.
template <const auto& Table> void RegisterMemberCalls(const char* managedClass) {
    // Three fields give the indices 0, 1 and 2, registered in that order by the comma fold.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (RegisterMemberCall<Table, I>(managedClass), ...);
    }
    (std::make_index_sequence<Table.fields.size()>{});
}

} // namespace vesk
