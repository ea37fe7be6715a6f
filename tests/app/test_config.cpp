/*
 * Tests how the text of application.config becomes an ApplicationConfig and what is reported when
 * it does not fit. ReadFromGameFolder runs LoadApplicationConfig on a real file in a temporary
 * folder, while other tests call ReadApplicationConfig or ParseApplicationConfig directly to see
 * the result code and the problem text. Most tests walk a table of cases and name the current one
 * with SCOPED_TRACE. The last one passes the level that was read to ApplyLogLevelSetting and
 * checks threshold and warning. The helper changes the working directory of the whole process, so
 * its calls must not overlap.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/ApplicationConfig.h"
#include "app/FrameMath.h"
#include "tests/support/LogCapture.h"

using namespace vesk;

namespace fs = std::filesystem;

namespace {
// A temporary game folder whose bin/ is the working directory while the reader runs.
ApplicationConfig ReadFromGameFolder(const std::optional<std::string>& fileText,
                                     ApplicationConfig config = {}) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vesk-config-XXXXXX";
    const fs::path game = mkdtemp(pattern);
    fs::create_directory(game / "bin");
    // No text means no file, which differs from an empty file. The temporary stream closes at the
    // end of this statement, so the content is on disk before the reader opens it.
    if (fileText) std::ofstream(game / "application.config", std::ios::binary) << *fileText;
    const fs::path previous = fs::current_path();
    fs::current_path(game / "bin");
    // `config` is this function's own copy, so a caller can reuse its start values for several
    // reads.
    LoadApplicationConfig(config);
    // Goes back before the folder is removed; otherwise the process would be left in a deleted
    // directory.
    fs::current_path(previous);
    fs::remove_all(game);
    return config;
}

// One file text and the six values expected from it; fields of ApplicationConfig that `expected`
// leaves out are not compared.
struct ConfigCase {
    const char* name;
    std::optional<std::string> fileText; // nullopt: no file at all
    ApplicationConfig expected;
};

// Defined before the table, which copies it while the file's globals are initialised in order.
const std::string allSix =
    R"({"Title": "Quillfern", "Width": 1280, "Height": 720, "Scene": "../Assets/Scenes/Main.scene",
        "Fullscreen": false, "Graphics Quality": "Low"})";

// An expected {} means that all six values keep their defaults: empty texts, zeros and false. Keys
// match by exact case, so "title" and "Graphics quality" are ignored, and of two equal keys the
// first counts: 800, not 1024. 3000000000 is above 2147483647 and leaves Width at 0, while Height
// still takes -5, as the sign is not judged here. The four million brackets would exhaust the
// stack of a parser that calls itself for each level.
const ConfigCase configCases[] = {
    {"all six keys", allSix, {"Quillfern", 1280, 720, "../Assets/Scenes/Main.scene", false, "Low"}},
    {"missing file", std::nullopt, {}},
    {"empty file", "", {}},
    {"trailing comma", R"({"Title": "T", "Width": 1280, "Height": 720,})", {}},
    {"comment", "// c\n{\"Width\": 1280}", {}},
    {"two root values", R"({"Width": 1} {"Width": 2})", {}},
    {"root is an array", R"([{"Width": 1280}])", {}},
    {"fullscreen true", R"({"Fullscreen": true})", {"", 0, 0, "", true, ""}},
    {"fullscreen number 1", R"({"Fullscreen": 1})", {}},
    {"fullscreen string true", R"({"Fullscreen": "true"})", {}},
    {"first of two Width members",
     R"({"Width": 800, "Height": 600, "Width": 1024})",
     {"", 800, 600, "", false, ""}},
    {"other keys ignored",
     R"({"title": "x", "Extra": [1, {"a": null}], "Height": 9, "Graphics quality": "Low"})",
     {"", 0, 9, "", false, ""}},
    {"text ends at NUL", R"({"Title": "ab\u0000cd", "Scene": "s\u0000t"})", {"ab", 0, 0, "s", false, ""}},
    {"wrong kinds keep defaults",
     R"({"Title": 5, "Width": "1280", "Height": 720.5, "Scene": null, "Graphics Quality": ["High"]})",
     {}},
    {"Width beyond 32 bits", R"({"Width": 3000000000, "Height": -5})", {"", 0, -5, "", false, ""}},
    {"nesting far deeper than the stack", std::string(4'000'000, '['), {}},
    {"whitespace of every kind", "\r\n\t {\"Width\":\t1,\r\n\"Height\" : 2 }\n ", {"", 1, 2, "", false, ""}},
};
} // namespace

TEST(ApplicationConfig, ReadsEveryRuleFromTheGameFolder) {
    for (const ConfigCase& c : configCases) {
        SCOPED_TRACE(c.name);
        // Starts from a default config, so a value left alone looks the same as one reset; the
        // test with `filled` tells them apart.
        const ApplicationConfig read = ReadFromGameFolder(c.fileText);
        EXPECT_EQ(read.Title, c.expected.Title);
        EXPECT_EQ(read.Width, c.expected.Width);
        EXPECT_EQ(read.Height, c.expected.Height);
        EXPECT_EQ(read.Scene, c.expected.Scene);
        EXPECT_EQ(read.Fullscreen, c.expected.Fullscreen);
        EXPECT_EQ(read.GraphicsQuality, c.expected.GraphicsQuality);
    }
}

TEST(ApplicationConfig, LowQualitySelectsRGBA4) {
    EXPECT_EQ(TextureFormatForQuality(ReadFromGameFolder(allSix).GraphicsQuality), TextureFormatRGBA4);
}

TEST(ApplicationConfig, MissingSizesAndFullscreenAreStoredWhileInvalidFilesChangeNothing) {
    // Each value differs from its default, so a reset shows. The valid file holds only a title:
    // Width and Height drop to 0 and Fullscreen to false, but the scene stays "old.scene".
    ApplicationConfig filled{"Old", 640, 480, "old.scene", true, "High"};
    const ApplicationConfig afterValid = ReadFromGameFolder(R"({"Title": "New"})", filled);
    EXPECT_EQ(afterValid.Title, "New");
    EXPECT_EQ(afterValid.Width, 0);
    EXPECT_EQ(afterValid.Height, 0);
    EXPECT_EQ(afterValid.Scene, "old.scene");
    EXPECT_FALSE(afterValid.Fullscreen);

    // The title stands before the faulty trailing comma, so this also shows that nothing read
    // ahead of an error is stored.
    const ApplicationConfig afterInvalid = ReadFromGameFolder("{\"Title\": \"New\",}", filled);
    EXPECT_EQ(afterInvalid.Title, "Old");
    EXPECT_EQ(afterInvalid.Width, 640);
    EXPECT_TRUE(afterInvalid.Fullscreen);
}

TEST(ApplicationConfig, ReportsWhyNothingWasRead) {
    // Shared by all the reads below, since only their result codes and problem texts matter.
    ApplicationConfig config;
    EXPECT_EQ(ReadApplicationConfig("/nonexistent/application.config", config), ConfigReadResult::Unreadable);
    EXPECT_EQ(ReadApplicationConfig("/", config), ConfigReadResult::Unreadable); // a folder, not a file

    // Invalid JSON names what is wrong and where.
    char pattern[] = "/tmp/vesk-config-XXXXXX";
    // The reader gets the full path here, so the working directory stays as it is.
    const fs::path folder = mkdtemp(pattern);
    struct Invalid {
        const char* text;
        const char* problem;
    };
    // Counted from zero, byte 15 of the first text is the closing brace: the comma before it at 14
    // promises another member.
    for (const Invalid& c : {Invalid{"{\"Width\": 1280,}", "(at byte 15)"},
                             Invalid{"[1]", "root value is not an object"}}) {
        // Opening the file again empties it, so each case replaces the text of the one before.
        std::ofstream(folder / "application.config", std::ios::binary) << c.text;
        std::string problem;
        EXPECT_EQ(ReadApplicationConfig(folder / "application.config", config, &problem), ConfigReadResult::Invalid);
        // Only a part is searched for, which leaves the rest of the message free to change.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
    fs::remove_all(folder);
}

// A file that is read but sizes no window says what is wrong with each size, and what a size must be.
TEST(ApplicationConfig, SizesThatAreNoWindowSizeAreNamedWithWhatIsWrong) {
    // Follows the list of problems once, however many sizes are wrong.
    const std::string rule =
        "; \"Width\" and \"Height\" must be whole positive numbers (such as 1280 and 720)";
    struct Case {
        const char* text;
        const char* problem; // before the rule; empty: no problem
    };
    // The order of the checks shows in the rows. -3000000000 is called not positive rather than
    // too large, and -0.0 not positive rather than something to rewrite. 7.2e2 has the whole value
    // 720 but is no plain integer, so the message gives the spelling to use. A null is named as a
    // value of the wrong kind, unlike a missing key. The array, written without spaces, has 41
    // characters; the first 40 are shown, followed by three dots.
    const Case cases[] = {
        {R"({"Width": 1280, "Height": 720})", ""},
        {R"({"Width": 1280.5, "Height": 720})", R"("Width" is 1280.5, not a whole number)"},
        {R"({"Width": 1280, "Height": 719.25})", R"("Height" is 719.25, not a whole number)"},
        {R"({"Width": 1280.0, "Height": 7.2e2})",
         R"("Width" is 1280.0: write it as 1280, "Height" is 720.0: write it as 720)"},
        {R"({"Height": 720})", R"("Width" is missing)"},
        {R"({"Width": 0, "Height": -5})", R"("Width" is 0, not positive, "Height" is -5, not positive)"},
        {R"({"Width": -0.0, "Height": -3000000000})",
         R"("Width" is -0.0, not positive, "Height" is -3000000000, not positive)"},
        {R"({"Width": 3000000000, "Height": 1e300})",
         R"("Width" is 3000000000, too large, "Height" is 1e300, too large)"},
        {R"({"Width": "1280", "Height": null})",
         R"("Width" is "1280", not a number, "Height" is null, not a number)"},
        {R"({"Width": [1280, 1280, 1280, 1280, 1280, 1280, 1280, 1280], "Height": 720})",
         R"("Width" is [1280,1280,1280,1280,1280,1280,1280,1280..., not a number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ApplicationConfig config;
        std::string problem;
        // A wrong size does not make the file invalid: the result is still Read, and only the
        // problem text tells of it.
        EXPECT_EQ(ParseApplicationConfig(c.text, config, &problem), ConfigReadResult::Read);
        const std::string expected = c.problem;
        // A text without a problem must give an empty message, without the rule.
        EXPECT_EQ(problem, expected.empty() ? expected : expected + rule);
    }
}

// "Window Caption" is the caption only when it is a string; anything else keeps the fixed one.
TEST(ApplicationConfig, WindowCaptionIsReadOnlyAsText) {
    struct Case {
        const char* name;
        std::optional<std::string> fileText;
        // nullopt stands for no caption given, which is not the same as an empty caption.
        std::optional<std::string> caption;
    };
    // "Title" does not stand in for a missing caption, and the key's case must match. Of two
    // captions the first, "A", is taken.
    const Case cases[] = {
        {"a caption", R"({"Title": "T", "Window Caption": "Moonpath"})", "Moonpath"},
        {"empty", R"({"Window Caption": ""})", ""},
        {"no key, a title", R"({"Title": "Moonpath"})", std::nullopt},
        {"wrong case", R"({"window caption": "Moonpath"})", std::nullopt},
        {"not a string", R"({"Window Caption": 3})", std::nullopt},
        {"first of two", R"({"Window Caption": "A", "Window Caption": "B"})", "A"},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFromGameFolder(c.fileText).WindowCaption, c.caption);
    }
}

// The debugging and profiling keys change nothing unless a game sets them as documented.
TEST(ApplicationConfig, DebuggerAndProfilerKeysAreOffUnlessSet) {
    struct Case {
        const char* name;
        std::optional<std::string> fileText;
        std::optional<std::string> debugger;
        bool wait;
        bool profiler;
        std::optional<std::string> profile;
    };
    // The two switches turn on only for the literal true, not for "true" or 1. An empty "Profile"
    // counts as not set, whereas an empty "Window Caption" is kept as a caption.
    const Case cases[] = {
        {"none", R"({"Width": 640})", std::nullopt, false, false, std::nullopt},
        {"no file", std::nullopt, std::nullopt, false, false, std::nullopt},
        {"all set", R"({"Script Debugger": "127.0.0.1:55555", "Wait For Debugger": true, "Profiler": true,
                        "Profile": "../trace.json"})",
         "127.0.0.1:55555", true, true, "../trace.json"},
        // A number is kept as its text, which the debugger then names as no address.
        {"a bare port number", R"({"Script Debugger": 55555})", "55555", false, false, std::nullopt},
        {"not the literal true", R"({"Wait For Debugger": "true", "Profiler": 1})", std::nullopt, false, false,
         std::nullopt},
        {"an empty trace path", R"({"Profile": ""})", std::nullopt, false, false, std::nullopt},
        {"a trace path that is no text", R"({"Profile": true})", std::nullopt, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApplicationConfig config = ReadFromGameFolder(c.fileText);
        EXPECT_EQ(config.ScriptDebugger, c.debugger);
        EXPECT_EQ(config.WaitForDebugger, c.wait);
        EXPECT_EQ(config.Profiler, c.profiler);
        EXPECT_EQ(config.Profile, c.profile);
    }
}

// "Log Level" read from a real configuration file by the reader start-up uses, then applied.
TEST(LogLevelSetting, SetsTheThresholdAndNamesAnUnknownValue) {
    struct Case {
        const char* name;
        std::optional<std::string> fileText;
        LogLevel threshold;
        const char* warningHas; // empty: no line at all
    };
    // Level names match by exact case, so "Debug" is unknown and falls back to info, with the
    // nearest name suggested. A missing key or file gives info without a warning. The number 3 is
    // reported by its text.
    const Case cases[] = {
        {"debug", R"({"Log Level": "debug"})", LogLevel::Debug, ""},
        {"info", R"({"Log Level": "info"})", LogLevel::Info, ""},
        {"warning", R"({"Log Level": "warning"})", LogLevel::Warning, ""},
        {"error", R"({"Log Level": "error"})", LogLevel::Error, ""},
        {"no key", R"({"Width": 640})", LogLevel::Info, ""},
        {"no file", std::nullopt, LogLevel::Info, ""},
        {"wrong case", R"({"Log Level": "Debug"})", LogLevel::Info,
         "the configuration's \"Log Level\" is \"Debug\", which names no log level (did you mean "
         "\"debug\"?); "
         "using \"info\". The levels are \"debug\", \"info\", \"warning\" and \"error\"."},
        {"unknown", R"({"Log Level": "verbose"})", LogLevel::Info,
         "is \"verbose\", which names no log level"},
        {"not a string", R"({"Log Level": 3})", LogLevel::Info, "is \"3\", which names no log level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApplicationConfig config = ReadFromGameFolder(c.fileText);
        // Made after the file was read, so it holds only what applying the setting logs.
        LogCapture log(LogLevel::Error); // the setting decides, not the threshold before it
        ApplyLogLevelSetting(config.LogLevel);
        EXPECT_EQ(GetLogThreshold(), c.threshold);
        if (*c.warningHas == '\0') {
            EXPECT_EQ(log.Text(), "");
            continue;
        }
        // The capture began at the error level, which would hide a warning, so the fallback to
        // info has to be in force before the line is logged.
        ASSERT_EQ(log.lines.size(), 1u) << log.Text();
        EXPECT_EQ(log.lines[0].level, LogLevel::Warning);
        // Position 0 means that the line starts with this prefix.
        EXPECT_EQ(log.lines[0].text.find("[Application] warning: "), 0u) << log.Text();
        EXPECT_NE(log.lines[0].text.find(c.warningHas), std::string::npos) << log.Text();
    }
}
