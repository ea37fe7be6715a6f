// Writes the C# properties of the ScriptCore component classes from the component tables: each
// property a table gives a getter (and setter) call becomes a property of the class's generated
// part, whose body takes the call's form (a result or an out parameter; a value or a ref) from the
// call list. Run by the build: WriteComponentProperties OUTPUT.cs
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "scene/ComponentTables.h"
#include "scripting/InternalCallList.h"

namespace {

struct CallForm {
    std::string_view name;
    std::string_view parameters;
};

#define VESK_CALL_FORM(name, kind, result, parameters) CallForm{#name, #parameters},
#define VESK_FAMILY_FORMS(family, title) VESK_CALLS_##family(VESK_CALL_FORM)
constexpr CallForm Calls[] = {VESK_CALL_FAMILIES(VESK_FAMILY_FORMS)};
#undef VESK_FAMILY_FORMS
#undef VESK_CALL_FORM

// The parameters of a call of the list; empty when the list has no such call.
std::string_view ParametersOf(std::string_view call) {
    for (const CallForm& form : Calls)
        if (form.name == call) return form.parameters;
    return {};
}

bool WriteProperty(std::ostream& out, const vesk::ScriptProperty& p) {
    const std::string_view getter = ParametersOf(p.getter);
    if (getter.empty() || (p.setter && ParametersOf(p.setter).empty())) {
        std::cerr << "[WriteComponentProperties] error: property " << p.name
                  << " names a call the list lacks\n";
        return false;
    }
    const bool outParameter = getter.find("out ") != std::string_view::npos;
    std::string get = outParameter ? std::string("get { ") + p.type + " v; InternalCalls." + p.getter +
                                         "(EntityID, out v); return v; }"
                                   : std::string("get { return InternalCalls.") + p.getter + "(EntityID); }";
    if (p.comment) out << "        // " << p.comment << '\n';
    if (!p.setter) {
        out << "        public " << p.type << ' ' << p.name << " { " << get << " }\n";
        return true;
    }
    const bool refParameter = ParametersOf(p.setter).find("ref ") != std::string_view::npos;
    out << "        public " << p.type << ' ' << p.name << "\n        {\n            " << get
        << "\n            set { InternalCalls." << p.setter << "(EntityID, " << (refParameter ? "ref " : "")
        << "value); }\n        }\n";
    return true;
}

template <typename Table> bool WriteClass(std::ostream& out, const Table& table) {
    bool any = false;
    for (const auto& field : table.fields)
        any = any || field.script.name;
    if (!any) return true;
    if (!table.scriptType) {
        std::cerr << "[WriteComponentProperties] error: " << table.name
                  << " has properties but no script type\n";
        return false;
    }
    out << "\n    public partial class " << table.scriptType << " : Component\n    {\n";
    bool ok = true;
    bool first = true;
    for (const auto& field : table.fields) {
        if (!field.script.name) continue;
        if (!first) out << '\n';
        first = false;
        ok = WriteProperty(out, field.script) && ok;
    }
    out << "    }\n";
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.cs\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by the build from scene/ComponentTables.h: change the tables, not this file.\n"
           "using Core;\n\nnamespace ScriptCore\n{";
    bool ok = true;
    using namespace vesk::tables;
#define VESK_WRITE_TABLE(table) ok = WriteClass(out, table) && ok;
    VESK_ENGINE_COMPONENT_TABLES(VESK_WRITE_TABLE)
#undef VESK_WRITE_TABLE
    out << "}\n";
    out.close();
    if (!out) {
        std::cerr << "[WriteComponentProperties] error: could not write " << argv[1] << '\n';
        return 1;
    }
    return ok ? 0 : 1;
}
