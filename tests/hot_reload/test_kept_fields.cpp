// What a hot reload keeps of the running scripts: field values the game changed come back in the
// new code, values it never changed start as the new code and the scene give them. Real build
// tool, real inotify, real Mono, on the game folder of the hot reload tests.
#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"
#include "tests/hot_reload/HotReloadGame.h"

using namespace vesk;
using namespace std::chrono_literals;
using reload::Game;

namespace fs = std::filesystem;

namespace {

constexpr auto BuildTimeout = 30s;

// One field of the probe: its type and initialiser in the running code, the value the game gives it
// while it runs (empty: never changed), its initialiser in the saved code, and what the saved code
// then shows for it.
struct FieldCase {
    const char* type;
    const char* name;
    const char* start;
    const char* changed;
    const char* newStart;
    const char* expected;
};

const std::vector<FieldCase> Cases = {
    // Changed at run time: kept, whatever the new initialiser says.
    {"int", "i", "1", "-7", "2", "-7"},
    {"float", "f", "0.5f", "2.25f", "1f", "2.25"},
    {"double", "d", "0.5", "-1e300", "1", "-1E+300"},
    {"bool", "b", "false", "true", "false", "True"},
    {"char", "c", "'a'", "'z'", "'b'", "z"},
    {"byte", "u8", "1", "255", "2", "255"},
    {"sbyte", "i8", "1", "-128", "2", "-128"},
    {"short", "i16", "1", "-32768", "2", "-32768"},
    {"ushort", "u16", "1", "65535", "2", "65535"},
    {"uint", "u32", "1", "4000000000", "2", "4000000000"},
    {"long", "i64", "1", "-9000000000000", "2", "-9000000000000"},
    {"ulong", "u64", "1", "18000000000000000000", "2", "18000000000000000000"},
    {"string", "s", "\"start\"", "\"caf\\u00e9 au lait\"", "\"new\"", "caf\u00e9 au lait"},
    {"string", "sNull", "\"start\"", "null", "\"new\"", "null"},
    {"Mode", "mode", "Mode.A", "Mode.C", "Mode.A", "C"}, // by name: the saved code reorders the enum
    {"Core.Vector2", "v2", "new Core.Vector2(1, 2)", "new Core.Vector2(3, 4)", "new Core.Vector2(0, 0)",
     "(3, 4)"},
    {"Core.Vector3", "v3", "new Core.Vector3(1, 2, 3)", "new Core.Vector3(4, 5, 6)",
     "new Core.Vector3(0, 0, 0)", "(4, 5, 6)"},
    {"Core.Vector4", "v4", "new Core.Vector4(1, 2, 3, 4)", "new Core.Vector4(5, 6, 7, 8)",
     "new Core.Vector4(0, 0, 0, 0)", "(5, 6, 7, 8)"},
    {"Entity", "handle", "null", "new Entity(1234)", "null", "Entity 1234"},
    {"Probe", "self", "null", "this", "null", "this"},
    {"Entity", "selfAsEntity", "null", "this", "null", "this"},
    {"int[]", "numbers", "new int[] {1}", "new int[] {4, 5, 6}", "new int[] {2}", "[4,5,6]"},
    {"string[]", "words", "null", "new string[] {\"x\", null, \"z\"}", "null", "[x,null,z]"},
    {"System.Collections.Generic.List<int>", "list", "new System.Collections.Generic.List<int>()",
     "new System.Collections.Generic.List<int> {7, 8}", "new System.Collections.Generic.List<int> {1}",
     "[7,8]"},
    {"System.Collections.Generic.List<Point>", "points", "new System.Collections.Generic.List<Point>()",
     "new System.Collections.Generic.List<Point> {new Point(1, \"p\"), new Point(2, \"q\")}", "null",
     "[1/p,2/q]"},
    {"Point", "point", "new Point(1, \"a\")", "new Point(9, \"b\")", "new Point(2, \"c\")", "9/b"},
    {"Mode[]", "modes", "null", "new Mode[] {Mode.B, Mode.C}", "null", "[B,C]"},
    // Never changed: the saved code's initialiser.
    {"int", "untouched", "1", "", "5", "5"},
    {"string", "untouchedText", "\"old\"", "", "\"new\"", "new"},
    {"Mode", "untouchedMode", "Mode.A", "", "Mode.B", "B"},
    // Changed back to where it started: counts as never changed.
    {"int", "back", "1", "1", "6", "6"},
};

// Every case as the field declaration of one version of the probe.
std::string Declarations(bool saved) {
    std::string text;
    for (const FieldCase& c : Cases)
        text += std::string("        ") + (std::string(c.name) == "i" ? "private " : "public ") + c.type +
                " " + c.name + " = " + (saved ? c.newStart : c.start) + ";\n";
    return text;
}

std::string Shows() {
    std::string text;
    for (const FieldCase& c : Cases) {
        const std::string name = c.name;
        const std::string shown = name == "self" || name == "selfAsEntity"
                                      ? "(" + name + " == this ? \"this\" : Show(" + name + "))"
                                      : "Show(" + name + ")";
        text += "            text += \"" + name + "=\" + " + shown + " + \"\\n\";\n";
    }
    return text;
}

const char* Helpers = R"(
        public struct Point { public int x; public string name; public Point(int x, string name) { this.x = x; this.name = name; }
                              public override string ToString() { return x + "/" + name; } }
        static string Show(object o)
        {
            if (o == null) return "null";
            if (o is string) return (string)o;
            if (o is Entity) return "Entity " + ((Entity)o).ID;
            var sequence = o as System.Collections.IEnumerable;
            if (sequence != null)
            {
                var parts = new System.Collections.Generic.List<string>();
                foreach (object item in sequence) parts.Add(Show(item));
                return "[" + string.Join(",", parts) + "]";
            }
            if (o is float) return ((float)o).ToString("R", System.Globalization.CultureInfo.InvariantCulture);
            if (o is double) return ((double)o).ToString("R", System.Globalization.CultureInfo.InvariantCulture);
            return System.Convert.ToString(o, System.Globalization.CultureInfo.InvariantCulture);
        }
        public static class Score { public static int points; public static string best = "nobody"; public static int untouched = 1; }
        // Open generic classes (and those inside them) have no statics to carry until made concrete.
        public class Pool<T> { public static int made = 1; public class Node { public static T last; } }
        public static int counter = 3;
        public int reloads;
        void OnReload() { reloads++; }
)";

std::string ChangeMethod() {
    std::string text = "        public void Change()\n        {\n";
    for (const FieldCase& c : Cases)
        if (*c.changed) text += std::string("            ") + c.name + " = " + c.changed + ";\n";
    text += "            renamedOld = 11; kindChanges = 12; counter = 30; Score.points = 40; Score.best = "
            "\"you\";\n"
            "            removedStatic = 13;\n        }\n";
    return text;
}

// The running code: every case at its first initialiser, and a field that the saved code renames,
// one whose kind it changes and a static it removes.
std::string RunningMembers() {
    return Declarations(false) + Helpers + ChangeMethod() +
           "        public enum Mode { A, B, C }\n"
           "        public int renamedOld = 1;\n        public int kindChanges = 1;\n"
           "        public static int removedStatic = 1;\n";
}

std::string SavedMembers() {
    return Declarations(true) + Helpers +
           "        public enum Mode { C, A, D, B }\n"
           "        public int renamedNew = 21;\n        public string kindChanges = \"text\";\n"
           "        public int added = 42;\n"
           "        public string Describe()\n        {\n            string text = \"\";\n" +
           Shows() +
           "            text += \"renamedNew=\" + renamedNew + \"\\nkindChanges=\" + kindChanges + "
           "\"\\nadded=\" + added +\n"
           "                \"\\ncounter=\" + counter + \"\\nscorePoints=\" + Score.points + \"\\nbest=\" + "
           "Score.best +\n"
           "                \"\\nscoreUntouched=\" + Score.untouched + \"\\nreloads=\" + reloads + "
           "\"\\nstored=\" + stored + \"\\n\";\n"
           "            return text;\n        }\n"
           // The saved code's static initialisers differ: only the untouched one shows its new value.
           "        static Probe() { Score.untouched = 2; }\n";
}

MonoObject* Call(const char* method) {
    auto instance = ScriptHost::GetInstance(Game::Probe());
    if (!instance) return nullptr;
    MonoMethod* found = mono_class_get_method_from_name(instance->classRef->classHandle, method, 0);
    EXPECT_NE(found, nullptr) << method;
    if (!found) return nullptr;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(found, instance->managedObject, nullptr, &exception);
    EXPECT_EQ(exception, nullptr) << method << " threw";
    return result;
}

std::string Text(MonoObject* object) {
    if (!object) return "(none)";
    char* text = mono_string_to_utf8(reinterpret_cast<MonoString*>(object));
    std::string result = text;
    mono_free(text);
    return result;
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

void SaveAndWait(const std::string& source) {
    const std::uint64_t reloads = GetHotReloadCounts().reloads;
    Write(Game::Sources() / "Probe.cs", source);
    ASSERT_TRUE(Game::RunUntil([&] { return GetHotReloadCounts().reloads > reloads; }, BuildTimeout));
}

std::map<std::string, std::string> Lines(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

} // namespace

TEST(KeptFields, EachKindChangedAtRunTimeIsKeptAndUntouchedFieldsTakeTheNewCode) {
    SaveAndWait(reload::ProbeSource(2, RunningMembers(), "1"));
    Game::RunFor(50ms);
    Call("Change");
    Game::RunFor(50ms);

    std::vector<std::string> log;
    const LogSinkFunction previous = SetLogSink([&](const LogLine& line) { log.emplace_back(line.text); });
    SaveAndWait(reload::ProbeSource(3, SavedMembers(), "3"));
    SetLogSink(previous);
    Game::RunFor(50ms);

    const std::map<std::string, std::string> shown = Lines(Text(Call("Describe")));
    for (const FieldCase& c : Cases) {
        auto found = shown.find(c.name);
        ASSERT_NE(found, shown.end()) << c.name;
        EXPECT_EQ(found->second, c.expected) << c.type << " " << c.name;
    }
    const std::map<std::string, std::string> others = {
        {"renamedNew", "21"},    {"kindChanges", "text"}, {"added", "42"}, // dropped, dropped, new
        {"counter", "30"},       {"scorePoints", "40"},   {"best", "you"}, // statics changed at run time
        {"scoreUntouched", "2"}, // static never changed: the new initialiser
        {"reloads", "2"}, // OnReload ran once in each of the two reloads, its count carried between them
        {"stored", "7"},  // the scene's value, untouched at run time: as at start, whatever the initialiser
    };
    for (const auto& [name, value] : others)
        EXPECT_EQ(shown.at(name), value) << name;

    auto said = [&](const std::string& text) {
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(said("[HotReload] Reload.Probe.renamedOld is not kept"), 1);
    EXPECT_EQ(said("[HotReload] Reload.Probe.kindChanges is not kept"), 1);
    EXPECT_EQ(said("[HotReload] Reload.Probe.removedStatic is not kept"), 1);
    EXPECT_EQ(said("is not kept"), 3) << "nothing else is dropped";
    EXPECT_EQ(said(" dropped, in "), 1);
    EXPECT_EQ(said(", 3 dropped, in "), 1);
}
