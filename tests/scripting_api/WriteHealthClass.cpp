// Writes the C# class of the test-only Health component from its table, as the build does for the
// engine's components: WriteHealthClass OUTPUT.cs
#include <fstream>
#include <iostream>

#include "tests/scripting_api/HealthComponent.h"
#include "tools/callgen/ComponentClassWriter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.cs\n";
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Written by the build from tests/scripting_api/HealthComponent.h.\n"
           "using System.Runtime.CompilerServices;\nusing ScriptCore;\n\nnamespace Probes\n{";
    vesk::callgen::ClassWriter writer{out, std::cerr, "HealthCalls", {}};
    const bool ok = writer.Class(probes::HealthTable, "Health");
    writer.MadeCalls();
    out << "}\n";
    out.close();
    return ok && out ? 0 : 1;
}
