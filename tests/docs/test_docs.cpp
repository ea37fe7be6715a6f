// The examples in docs/ and README.md stay true: every C# example compiles against ScriptCore.dll with
// the compiler the build uses for scripts, every scene snippet loads through the real scene loader
// without a single message, every configuration example is read without one, and every example
// marked as wrong gives the messages the page shows.
//
// How examples are marked in the Markdown (the first word after ``` is the language, the rest are
// markers; blocks in other languages, and indented blocks, are not checked):
//
//   ```csharp            a whole source file, compiled as it stands
//   ```csharp members    fields and methods of a script class: wrapped into
//                        `public class Example : Entity { ... }` with `using System; using Core;
//                        using ScriptCore;`
//   ```csharp body       statements: wrapped into a method of such a class (so ID, GetComponent<T>()
//                        and the other Entity members are in reach)
//   ```json              a whole scene file
//   ```json entity       one element of "Entities": wrapped into {"Entities": [ ... ]}
//   ```json components   members of an entity's "Components" object: wrapped into one active entity,
//                        {"Entities": [{"Active": true, "Components": { ... }}]}
//   ```json config       an application.config: read as the engine reads it at start-up; it must be
//                        valid, size a window and name a scene, and give no message
//
// Scene snippets are loaded as "../Assets/Scenes/Main.scene" (the name in their messages). Asset
// UUIDs in them are those of the demo game's meta files (demo/Assets), which the test registers.
//
// A block with the marker `wrong` must fail: it must be followed by a ```text block holding the
// messages it gives, one a line. For scenes and configurations each line must appear in what the
// engine writes; for C# each line must appear from its "error" on (the file and position a
// compiler message starts with depend on where the example is saved).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "app/ApplicationConfig.h"
#include "app/engine/GameContext.h"
#include "assets/AssetManager.h"
#include "scene/ComponentTable.h"
#include "platform/Log.h"
#include "scene/SceneLoader.h"
#include "scripting/InternalCallList.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
namespace fs = std::filesystem;

namespace {

struct Block {
    fs::path file;
    int line = 0;                     // of the opening fence
    std::string language;             // "csharp", "json", "text" ...
    std::vector<std::string> markers; // the words after the language
    std::string text;
    std::string expected;             // for `wrong`: the text block that follows
    bool Has(const std::string& marker) const {
        return std::find(markers.begin(), markers.end(), marker) != markers.end();
    }
    std::string Where() const { return fs::relative(file, VESK_SOURCE_DIR).string() + ":" + std::to_string(line); }
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Fenced blocks of a Markdown file; a fence may be indented (inside a list), its lines lose that indent.
std::vector<Block> BlocksOf(const fs::path& file) {
    std::ifstream in(file);
    std::vector<Block> blocks;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || line.compare(indent, 3, "```") != 0) continue;
        Block block;
        block.file = file;
        block.line = number;
        std::vector<std::string> words = Words(line.substr(indent + 3));
        if (!words.empty()) {
            block.language = words.front();
            block.markers.assign(words.begin() + 1, words.end());
        }
        while (std::getline(in, line)) {
            ++number;
            const std::size_t start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, 3, "```") == 0) break;
            std::size_t cut = 0;
            while (cut < indent && cut < line.size() && line[cut] == ' ') ++cut;
            block.text += line.substr(cut) + "\n";
        }
        blocks.push_back(std::move(block));
    }
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        if (blocks[i].Has("wrong") && blocks[i + 1].language == "text") blocks[i].expected = blocks[i + 1].text;
    return blocks;
}

std::vector<fs::path> MarkdownFiles() {
    std::vector<fs::path> files{fs::path(VESK_SOURCE_DIR) / "README.md"};
    for (const char* folder : {"docs", "docs/engine"})
        for (const auto& entry : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / folder))
            if (entry.path().extension() == ".md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every expected line (trimmed, from `from` on when that is in it) found in `output`; the missing ones.
std::string MissingLines(const std::string& expected, const std::string& output, const std::string& from = "") {
    std::istringstream lines(expected);
    std::string missing;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        std::string wanted = line.substr(start);
        if (!from.empty())
            if (const std::size_t at = wanted.find(from); at != std::string::npos) wanted = wanted.substr(at);
        if (output.find(wanted) == std::string::npos) missing += wanted + "\n";
    }
    return missing;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "vesk-docs-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code error;
        if (!path.empty()) fs::remove_all(path, error);
    }
    fs::path path;
};

struct CompileResult {
    bool compiled = false;
    std::string messages;
};

std::string CSharpSource(const Block& block) {
    const std::string lineDirective =
        "#line " + std::to_string(block.line + 1) + " \"" + block.file.filename().string() + "\"\n";
    if (block.Has("members") || block.Has("body")) {
        std::string source = "using System;\nusing Core;\nusing ScriptCore;\nnamespace DocExamples {\n"
                             "public class Example : Entity {\n";
        if (block.Has("body")) source += "void Example_() {\n";
        source += lineDirective + block.text + "#line default\n";
        if (block.Has("body")) source += "}\n";
        return source + "}\n}\n";
    }
    return lineDirective + block.text;
}

CompileResult Compile(const Block& block) {
    TemporaryFolder folder;
    const fs::path source = folder.path / "Example.cs";
    std::ofstream(source) << CSharpSource(block);
    const std::string command = std::string("'") + VESK_MCS + "' -target:library -nologo -r:'" + VESK_SCRIPTCORE_DLL +
                                "' -out:'" + (folder.path / "Example.dll").string() + "' '" + source.string() + "' 2>&1";
    CompileResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.messages.append(buffer, n);
    result.compiled = pclose(pipe) == 0;
    return result;
}

std::string SceneText(const Block& block) {
    if (block.Has("entity")) return "{\"Entities\": [\n" + block.text + "]}\n";
    if (block.Has("components")) return "{\"Entities\": [{\"Active\": true, \"Components\": {\n" + block.text + "}}]}\n";
    return block.text;
}

// The demo game's asset UUIDs, as the start-up scan would register them.
void RegisterDemoAssets() {
    for (const auto& entry : fs::recursive_directory_iterator(VESK_DEMO_ASSETS)) {
        if (entry.path().extension() != ".meta") continue;
        const std::string uuid = AssetManager::ReadUUIDFromMetaPath(entry.path().string());
        if (!uuid.empty()) RunningGame().assets.paths[uuid] = fs::path(entry.path()).replace_extension().string();
    }
}

// What loading the block's scene says on the standard error stream.
std::string LoadScene(const Block& block) {
    GameContext game;
    RegisterDemoAssets();
    std::string text = SceneText(block);
    StreamCapture errors(std::cerr);
    LoadSceneText(text, "../Assets/Scenes/Main.scene", game.Store());
    return errors.Text();
}

// What reading the block as the configuration says; `problem` gets what is wrong with its values.
std::string ReadConfig(const Block& block, std::string& problem) {
    GameContext game;
    ApplicationConfig config;
    std::string invalid;
    StreamCapture errors(std::cerr);
    if (ParseApplicationConfig(block.text, config, &invalid) != ConfigReadResult::Read) problem = "not read: " + invalid;
    else if (!config.Fullscreen && (config.Width <= 0 || config.Height <= 0)) problem = "sizes no window";
    else if (config.Scene.empty()) problem = "names no scene";
    ConfigurePhysicsSolver(game, config.PhysicsSolver);
    const LogLevel threshold = GetLogThreshold();
    ApplyLogLevelSetting(config.LogLevel);
    SetLogThreshold(threshold);
    return errors.Text();
}

class DocsPage : public ::testing::TestWithParam<fs::path> {
protected:
    std::vector<Block> Blocks(const std::string& language) const {
        std::vector<Block> found;
        for (Block& block : BlocksOf(GetParam()))
            if (block.language == language) found.push_back(std::move(block));
        return found;
    }
};

TEST_P(DocsPage, CSharpExamplesCompileAgainstScriptCore) {
    for (const Block& block : Blocks("csharp")) {
        const CompileResult result = Compile(block);
        if (block.Has("wrong")) {
            EXPECT_FALSE(result.compiled) << block.Where() << " is marked wrong but compiles";
            EXPECT_EQ(MissingLines(block.expected, result.messages, "error"), "")
                << block.Where() << ": the compiler said\n" << result.messages;
        } else {
            EXPECT_TRUE(result.compiled) << block.Where() << ":\n" << result.messages;
        }
    }
}

TEST_P(DocsPage, SceneSnippetsLoadAsShown) {
    for (const Block& block : Blocks("json")) {
        if (block.Has("config")) continue;
        const std::string said = LoadScene(block);
        if (block.Has("wrong")) {
            EXPECT_NE(said, "") << block.Where() << " is marked wrong but loads without a word";
            EXPECT_EQ(MissingLines(block.expected, said), "") << block.Where() << ": the loader said\n" << said;
        } else {
            EXPECT_EQ(said, "") << block.Where();
        }
    }
}

TEST_P(DocsPage, ConfigurationExamplesAreReadAsShown) {
    for (const Block& block : Blocks("json")) {
        if (!block.Has("config")) continue;
        std::string problem;
        const std::string said = ReadConfig(block, problem);
        if (block.Has("wrong")) {
            EXPECT_EQ(MissingLines(block.expected, said), "") << block.Where() << ": the engine said\n" << said;
        } else {
            EXPECT_EQ(problem, "") << block.Where();
            EXPECT_EQ(said, "") << block.Where();
        }
    }
}

// A misspelt marker would leave an example unchecked.
TEST_P(DocsPage, EveryCheckedBlockHasKnownMarkers) {
    const std::vector<std::string> csharp{"members", "body", "wrong"};
    const std::vector<std::string> json{"entity", "components", "config", "wrong"};
    for (const Block& block : BlocksOf(GetParam())) {
        const std::vector<std::string>* known =
            block.language == "csharp" ? &csharp : block.language == "json" ? &json : nullptr;
        if (!known) continue;
        for (const std::string& marker : block.markers)
            EXPECT_NE(std::find(known->begin(), known->end(), marker), known->end())
                << block.Where() << ": unknown marker \"" << marker << "\"";
        if (block.Has("wrong")) {
            EXPECT_NE(block.expected, "") << block.Where() << ": no ```text block with its messages follows";
        }
    }
}

// Every page a link names is there (anchors are not checked).
TEST_P(DocsPage, LinkedPagesExist) {
    std::ifstream in(GetParam());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const std::size_t end = text.find_first_of(")#", at + 2);
        if (end == std::string::npos) break;
        const std::string target = text.substr(at + 2, end - at - 2);
        if (target.empty() || target.find("://") != std::string::npos) continue;
        EXPECT_TRUE(fs::exists(GetParam().parent_path() / target)) << GetParam().filename() << " links to " << target;
    }
}

std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
    std::string name = fs::relative(info.param, VESK_SOURCE_DIR).string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, DocsPage, ::testing::ValuesIn(MarkdownFiles()), TestName);

// The reference names every internal call of the call list and every call made from a component
// table's member, each with its C# declaration as the row
// `Name` | `(parameters)` → `result`.
TEST(DocsReference, NamesEveryInternalCall) {
    std::ifstream page(fs::path(VESK_SOURCE_DIR) / "docs/script-reference.md");
    const std::string reference{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    int listed = 0;
    auto expectRow = [&](const std::string& name, const std::string& result, const std::string& parameters) {
        ++listed;
        EXPECT_NE(reference.find("`" + name + "`"), std::string::npos) << name << " is not in docs/script-reference.md";
        const std::string row = "| `" + name + "` | `" + parameters + "` \u2192 `" + result + "` |";
        EXPECT_NE(reference.find(row), std::string::npos) << "docs/script-reference.md has no row " << row;
    };
#define VESK_DOCS_CALL(name, kind, result, parameters) expectRow(#name, #result, #parameters);
#define VESK_DOCS_FAMILY(family, title) VESK_CALLS_##family(VESK_DOCS_CALL)
    VESK_CALL_FAMILIES(VESK_DOCS_FAMILY)
#undef VESK_DOCS_FAMILY
#undef VESK_DOCS_CALL
    EXPECT_GT(listed, 0) << "no internal call found in scripting/InternalCallList.h";
    // And the calls the engine makes from the component tables' members.
    for (const ComponentDescription& component : ComponentDescriptions())
        for (const ComponentField& field : component.fields) {
            if (!field.script.fromMember) continue;
            expectRow(field.script.getter, std::string(field.made.getResult), std::string(field.made.getParameters));
            if (field.script.setter) expectRow(field.script.setter, "void", std::string(field.made.setParameters));
        }
}

// The cells of a Markdown table row ("| a | b |" gives "a", "b"); empty for other lines.
std::vector<std::string> CellsOf(const std::string& line) {
    std::vector<std::string> cells;
    if (line.rfind("| ", 0) != 0) return cells;
    std::size_t start = 1;
    for (std::size_t bar; (bar = line.find(" |", start)) != std::string::npos; start = bar + 2) {
        std::string cell = line.substr(start, bar - start);
        cell.erase(0, cell.find_first_not_of(' '));
        cells.push_back(cell);
    }
    return cells;
}

// What a page's kind cell must say for a field of this kind.
std::vector<std::string> KindWordsFor(const ComponentField& field) {
    if (field.asset) return {"UUID"};
    std::vector<std::string> words{std::string(FieldKindWord(field.kind))};
    if (field.kind == FieldKind::RequiredText) words.push_back("required");
    return words;
}

// The engine developers' page names files of the source tree in backticks; each one exists (the
// build's outputs and the example's own record excepted).
TEST(DocsReference, EnginePageNamesFilesThatExist) {
    const fs::path page = fs::path(VESK_SOURCE_DIR) / "docs/engine/README.md";
    std::ifstream in(page);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int named = 0;
    for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 1, close - open - 1);
        open = close;
        const bool path = name.find('/') != std::string::npos && name.find(' ') == std::string::npos &&
                          name.find('*') == std::string::npos;
        if (!path || name.rfind("build/", 0) == 0 || name.rfind("gameplay/", 0) == 0) continue;
        ++named;
        EXPECT_TRUE(fs::exists(fs::path(VESK_SOURCE_DIR) / name)) << "docs/engine/README.md names " << name;
    }
    EXPECT_GT(named, 5);
}

// A row of a page's table with a "Kind" column: the key cell (the one before it) and the kind.
struct KindRow {
    std::string keys;
    std::string kind;
};

std::vector<KindRow> KindRows() {
    std::vector<KindRow> rows;
    for (const fs::path& file : MarkdownFiles()) {
        std::ifstream in(file);
        std::size_t kindColumn = 0; // 0: not in a table with a kind column
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("|-", 0) == 0) continue; // the line under a table's header
            const std::vector<std::string> cells = CellsOf(line);
            if (cells.empty()) {
                kindColumn = 0;
            } else if (const auto kind = std::find(cells.begin(), cells.end(), "Kind"); kind != cells.end()) {
                kindColumn = static_cast<std::size_t>(kind - cells.begin());
            } else if (kindColumn > 0 && kindColumn < cells.size()) {
                rows.push_back({cells[kindColumn - 1], cells[kindColumn]});
            }
        }
    }
    return rows;
}

bool KindAgrees(const std::string& kind, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return kind.find(word) != std::string::npos; });
}

// Every key of every component is a row of the pages' tables with its kind as the loader reads it,
// and no row gives a key a kind that no component reads it as.
TEST(DocsReference, GivesEveryComponentKeyWithItsKind) {
    const std::vector<KindRow> rows = KindRows();
    int checked = 0;
    for (const ComponentDescription& component : ComponentDescriptions()) {
        for (const ComponentField& field : component.fields) {
            if (field.key.empty()) continue;
            ++checked;
            const std::string quoted = "`\"" + std::string(field.key) + "\"`";
            const std::vector<std::string> words = KindWordsFor(field);
            std::vector<std::string> kindsFound;
            bool matched = false;
            for (const KindRow& row : rows) {
                if (row.keys.find(quoted) == std::string::npos) continue;
                kindsFound.push_back(row.kind);
                matched = matched || KindAgrees(row.kind, words);
            }
            std::string found;
            for (const std::string& kind : kindsFound)
                found += " [" + kind + "]";
            EXPECT_TRUE(matched) << component.name << " \"" << field.key << "\": no table row gives it as "
                                 << words.front()
                                 << (found.empty() ? "; no row names it" : "; rows say" + found);
        }
    }
    EXPECT_GT(checked, 0) << "no component table found";

    for (const KindRow& row : rows) {
        std::vector<std::string> expected;
        bool agrees = false;
        for (const ComponentDescription& component : ComponentDescriptions())
            for (const ComponentField& field : component.fields) {
                if (field.key.empty() ||
                    row.keys.find("`\"" + std::string(field.key) + "\"`") == std::string::npos)
                    continue;
                expected.push_back(KindWordsFor(field).front());
                agrees = agrees || KindAgrees(row.kind, KindWordsFor(field));
            }
        if (!expected.empty()) {
            EXPECT_TRUE(agrees) << "a row gives " << row.keys << " as [" << row.kind
                                << "]; the loader reads it as " << expected.front();
        }
    }
}

// The text a C++ string literal run ("a" "b") stands for, as the table shows it ('|' escaped).
std::string LiteralText(const std::string& run) {
    std::string text;
    bool inside = false;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const char c = run[i];
        if (c == '"') {
            inside = !inside;
        } else if (inside && c == '\\' && i + 1 < run.size()) {
            const char next = run[++i];
            if (next == 'n') return text; // the table shows a message's first line
            text.push_back(next);
        } else if (inside && c == '|') {
            text.append("\\|");
        } else if (inside) {
            text.push_back(c);
        }
    }
    return text;
}

// Every log call of the engine's folders whose text starts with a literal has a row of its level in
// the table of docs/troubleshooting.md that starts with the same text (what varies shows as "…").
// Scene-file messages are listed in docs/scenes.md instead.
TEST(DocsTroubleshooting, TheMessageTableListsEveryLogCallWithItsLevel) {
    std::ifstream page(fs::path(VESK_SOURCE_DIR) / "docs/troubleshooting.md");
    const std::string text{std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>()};
    const std::size_t section = text.find("## Every message and its level");
    ASSERT_NE(section, std::string::npos) << "docs/troubleshooting.md has no table of messages";
    const std::string table = text.substr(section);

    // A run of string literals ("a" "b"), captured.
    const std::string literals = R"re(((?:"(?:[^"\\]|\\.)*"\s*)+))re";
    const std::regex logCall(R"re(\bLog\(\s*LogLevel::(\w+),\s*"([^"]*)",\s*)re" + literals + "?");
    const std::regex rawCall(R"re(\bLogRaw\(\s*LogLevel::(\w+),\s*)re" + literals);
    const std::regex callMessage(R"re(\bCallMessage\((?:LogLevel::(\w+))?\)\s*<<\s*)re" + literals);
    const char* folders[] = {"app",      "assets", "audio", "ecs",       "input",        "physics", "platform",
                             "render",   "scene",  "scripting", "statemachine", "tilemap", "video"};
    int checked = 0;
    for (const char* folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESK_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            std::ifstream file(entry.path());
            const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            auto expectRow = [&](std::string level, const std::string& message) {
                if (message.rfind("[SceneLoader]", 0) == 0) return;
                for (char& c : level)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                ++checked;
                EXPECT_NE(table.find("| " + level + " | `" + message), std::string::npos)
                    << entry.path().string() << ": no row \"| " << level << " | `" << message << "...\"";
            };
            for (std::sregex_iterator at(source.begin(), source.end(), logCall), end; at != end; ++at) {
                const std::string level = (*at)[1];
                const std::string prefix = level == "Error"     ? "error: "
                                           : level == "Warning" ? "warning: "
                                                                : "";
                std::string message = "[";
                message.append((*at)[2].str()).append("] ").append(prefix).append(LiteralText((*at)[3]));
                expectRow(level, message);
            }
            for (std::sregex_iterator at(source.begin(), source.end(), rawCall), end; at != end; ++at)
                expectRow((*at)[1], LiteralText((*at)[2]));
            for (std::sregex_iterator at(source.begin(), source.end(), callMessage), end; at != end; ++at)
                expectRow((*at)[1].matched ? (*at)[1].str() : "Warning", LiteralText((*at)[2]));
        }
    }
    EXPECT_GT(checked, 100) << "the engine's log calls were not found";
}

} // namespace
