// Writes the C# properties of the ScriptCore component classes from the component tables (see
// ComponentClassWriter.h), and the declarations of the calls the engine makes from the tables'
// members. Run by the build: WriteComponentProperties OUTPUT.cs
#include <fstream>
#include <iostream>

#include "scene/ComponentTables.h"
#include "tools/callgen/ComponentClassWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.cs\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by the build from scene/ComponentTables.h: change the tables, not this file.\n"
           "using System.Runtime.CompilerServices;\nusing Core;\n\nnamespace ScriptCore\n{";
    vesk::callgen::ClassWriter writer{out, std::cerr, "InternalCalls", {}};
    bool ok = true;
    using namespace vesk::tables;
#define VESK_WRITE_TABLE(table) ok = writer.Class(table, table.scriptType ? table.scriptType : "") && ok;
    VESK_ENGINE_COMPONENT_TABLES(VESK_WRITE_TABLE)
#undef VESK_WRITE_TABLE
    writer.MadeCalls();
    out << "}\n";
    out.close();
    if (!out) {
        std::cerr << "[WriteComponentProperties] error: could not write " << argv[1] << '\n';
        return 1;
    }
    return ok ? 0 : 1;
}
