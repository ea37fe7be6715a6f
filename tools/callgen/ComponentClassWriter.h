#pragma once
// Writes the C# part of a component class from its table: each property a table gives a getter (and
// setter) becomes a property, whose body takes the call's form (a result or an out parameter; a
// value or a ref) from the call list, or, for a property made from its member, from the member's
// kind; the made calls' declarations go into a partial class of their own.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "scene/ComponentTable.h"
#include "scripting/InternalCallList.h"

namespace vesk::callgen {

struct CallForm {
    std::string_view name;
    std::string_view parameters;
};

#define VESK_CALL_FORM(name, kind, result, parameters) CallForm{#name, #parameters},
#define VESK_FAMILY_FORMS(family, title) VESK_CALLS_##family(VESK_CALL_FORM)
inline constexpr CallForm ListedCalls[] = {VESK_CALL_FAMILIES(VESK_FAMILY_FORMS)};
#undef VESK_FAMILY_FORMS
#undef VESK_CALL_FORM

// The parameters of a call of the list; empty when the list has no such call.
inline std::string_view ListedParameters(std::string_view call) {
    for (const CallForm& form : ListedCalls)
        if (form.name == call) return form.parameters;
    return {};
}

// What one class writes, and the declarations of the calls made from members that it needs.
struct ClassWriter {
    std::ostream& out;
    std::ostream& errors;
    // The class that declares the made calls (the engine's: ScriptCore.InternalCalls, beside the
    // listed ones).
    std::string_view madeCallClass = "InternalCalls";
    std::vector<std::string> madeCalls;

    void Declare(std::string_view result, const char* name, std::string_view parameters) {
        madeCalls.push_back("        [MethodImpl(MethodImplOptions.InternalCall)] public static extern " +
                            std::string(result) + ' ' + name + std::string(parameters) + ";");
    }

    bool Property(const ScriptProperty& p, std::string_view getter, std::string_view setter) {
        if (getter.empty() || (p.setter && setter.empty())) {
            errors << "[WriteComponentProperties] error: property " << p.name
                   << (p.fromMember ? " is made from a member of a kind scripts cannot exchange\n"
                                    : " names a call the list lacks\n");
            return false;
        }
        const std::string calls(p.fromMember ? madeCallClass : "InternalCalls");
        const bool outParameter = getter.find("out ") != std::string_view::npos;
        std::string get = outParameter ? "get { " + std::string(p.type) + " v; " + calls + '.' + p.getter +
                                             "(EntityID, out v); return v; }"
                                       : "get { return " + calls + '.' + p.getter + "(EntityID); }";
        if (p.comment) out << "        // " << p.comment << '\n';
        if (!p.setter) {
            out << "        public " << p.type << ' ' << p.name << " { " << get << " }\n";
            return true;
        }
        const bool refParameter = setter.find("ref ") != std::string_view::npos;
        out << "        public " << p.type << ' ' << p.name << "\n        {\n            " << get
            << "\n            set { " << calls << '.' << p.setter << "(EntityID, "
            << (refParameter ? "ref " : "") << "value); }\n        }\n";
        return true;
    }

    template <typename Record> bool Property(const Field<Record>& field) {
        const ScriptProperty& p = field.script;
        if (!p.fromMember)
            return Property(p, ListedParameters(p.getter), p.setter ? ListedParameters(p.setter) : "");
        const MemberCallForms forms = FormsOf<Record>(field.member);
        if (!forms.getResult.empty()) {
            Declare(forms.getResult, p.getter, forms.getParameters);
            if (p.setter) Declare("void", p.setter, forms.setParameters);
        }
        return Property(p, forms.getParameters, forms.setParameters);
    }

    // The class `scriptType` (partial: its hand-written part lives beside it).
    template <typename Table> bool Class(const Table& table, std::string_view scriptType) {
        bool any = false;
        for (const auto& field : table.fields)
            any = any || field.script.name;
        if (!any) return true;
        if (scriptType.empty()) {
            errors << "[WriteComponentProperties] error: " << table.name
                   << " has properties but no script type\n";
            return false;
        }
        out << "\n    public partial class " << scriptType << " : Component\n    {\n";
        bool ok = true;
        bool first = true;
        for (const auto& field : table.fields) {
            if (!field.script.name) continue;
            if (!first) out << '\n';
            first = false;
            ok = Property(field) && ok;
        }
        out << "    }\n";
        return ok;
    }

    // The declarations of the calls made from members, as part of their class.
    void MadeCalls() {
        if (madeCalls.empty()) return;
        out << "\n    // Made by the engine from the component tables' members.\n"
               "    public static partial class "
            << madeCallClass << "\n    {\n";
        for (const std::string& call : madeCalls)
            out << call << '\n';
        out << "    }\n";
    }
};

} // namespace vesk::callgen
