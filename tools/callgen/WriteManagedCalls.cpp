// Writes ScriptCore.InternalCalls, the C# declarations of every internal call, from the call list.
// Run by the build: WriteManagedCalls OUTPUT.cs
#include <fstream>
#include <iostream>

#include "scripting/InternalCallList.h"

namespace {

// Everything between the raw string's delimiters reaches the C# file as it stands, so its // lines
// become C# comments. It ends at the class's opening brace, without a line break; WriteClass adds
// that.
constexpr const char* Head =
    R"(// Written by the build from scripting/InternalCallList.h: change the list, not this file.
using System;
using System.Runtime.CompilerServices;
using Core;

namespace ScriptCore
{
    // The engine functions scripts call. Each one is implemented natively and registered under
    // "ScriptCore.InternalCalls::" + its name; the parameter forms below are what the engine reads:
    // entity ids are uint, bool is one byte, Vector2 by value is two floats in one 8-byte value,
    // ref/out vectors are pointers to floats, strings are managed strings, IntPtr texts are
    // NUL-terminated 8-bit texts, ulong force ids use all bits set (ulong.MaxValue) for "none".
    // A call whose subsystem is missing from an engine build reports that once on the console and
    // answers "nothing" (zero, false, null, no entity); it never throws. The calls the engine makes
    // from the component tables' members are declared with the component classes.
    public static partial class InternalCalls
    {)";

// Closes the class and then the namespace that Head opened, so the braces of the two texts must be
// changed together.
constexpr const char* Tail = R"(    }
}
)";

void WriteFamily(std::ostream& out, const char* title, bool first) {
    if (!first) out << '\n';
    out << "        // " << title << '\n';
}

// The parameters text has to bring its own parentheses, because only the semicolon is added here.
void WriteCall(std::ostream& out, const char* result, const char* name, const char* parameters) {
    out << "        [MethodImpl(MethodImplOptions.InternalCall)] public static extern " << result << ' '
        << name << parameters << ";\n";
}

void WriteClass(std::ostream& out) {
    out << Head << '\n';
    bool first = true;
// The # operator turns the C# types and names into text, so they need not exist in C++; the kind
// is dropped.
#define VESK_WRITE_CALL(name, kind, result, parameters) WriteCall(out, #result, #name, #parameters);
// Expands inside WriteClass and uses its `out` and `first`: a title line, then one declaration for
// each call of the family, in list order.
#define VESK_WRITE_FAMILY(family, title)                                                                     \
    WriteFamily(out, title, first);                                                                          \
    first = false;                                                                                           \
    VESK_CALLS_##family(VESK_WRITE_CALL)
    VESK_CALL_FAMILIES(VESK_WRITE_FAMILY)
#undef VESK_WRITE_FAMILY
#undef VESK_WRITE_CALL
    out << Tail;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.cs\n";
        return 2;
    }
    // Binary mode keeps each '\n' a single byte on every platform.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    WriteClass(out);
    // Closing flushes what is still buffered, so the one check below sees a failed open, write or
    // flush alike.
    out.close();
    if (!out) {
        std::cerr << "[WriteManagedCalls] error: could not write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
