/*
 * Checks the logger by the text that comes out of it: which levels pass the threshold, how a line
 * is put together, where lines go without a sink and which level names parse. The first two tests
 * read their lines back from a LogCapture, while the sink test removes the sink and catches
 * standard error instead. Threshold and sink apply to the calls that follow, so both are set
 * before anything is logged.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "tests/support/LogCapture.h"

using namespace vesk;

TEST(Log, EachLevelWritesItsPrefixAndTheThresholdDropsWhatIsBelowIt) {
    struct Case {
        LogLevel threshold;
        std::vector<std::string> shown;
    };
    // The threshold is inclusive: at Warning the warning line still shows and "loaded 2" does not.
    // Each row is the one above without its first line.
    const Case cases[] = {
        {LogLevel::Debug,
         {"[Assets] chatter 1", "[Assets] loaded 2", "[Assets] warning: odd 3", "[Assets] error: broken 4"}},
        {LogLevel::Info, {"[Assets] loaded 2", "[Assets] warning: odd 3", "[Assets] error: broken 4"}},
        {LogLevel::Warning, {"[Assets] warning: odd 3", "[Assets] error: broken 4"}},
        {LogLevel::Error, {"[Assets] error: broken 4"}},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        SetLogThreshold(c.threshold);
        // The pieces after the tag are joined with no separator, so the space inside "chatter " is
        // what gives "[Assets] chatter 1".
        Log(LogLevel::Debug, "Assets", "chatter ", 1);
        Log(LogLevel::Info, "Assets", "loaded ", 2);
        Log(LogLevel::Warning, "Assets", "odd ", 3);
        Log(LogLevel::Error, "Assets", "broken ", 4);
        std::vector<std::string> shown;
        for (const auto& line : capture.lines) shown.push_back(line.text);
        EXPECT_EQ(shown, c.shown) << "threshold " << LogLevelName(c.threshold);
    }
}

TEST(Log, RawLinesKeepTheirTextAndOneLineBreak) {
    LogCapture capture;
    SetLogThreshold(LogLevel::Info);
    // Raw text gets neither a tag nor a level word, even at Error, and the captured line comes
    // without its break.
    LogRaw(LogLevel::Error, "ERROR: ForceID to be added already exists.\n");
    LogRaw(LogLevel::Info, "Gamepad connected: pad");
    LogRaw(LogLevel::Debug, "hidden");
    // Fatal on a mismatch, because the checks below index into the lines. Three calls leave two
    // lines, as Debug is under the Info threshold.
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].text, "ERROR: ForceID to be added already exists.");
    EXPECT_EQ(capture.lines[0].level, LogLevel::Error);
    EXPECT_EQ(capture.lines[1].text, "Gamepad connected: pad");
}

TEST(Log, WithoutASinkLinesGoToStandardError) {
    const LogSinkFunction previous = SetLogSink({});
    std::ostringstream captured;
    // std::cerr must get its old buffer back before `captured` goes out of scope, or it would keep
    // writing into a destroyed one.
    std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
    Log(LogLevel::Warning, "Scene", "no \"Entities\"");
    LogRaw(LogLevel::Info, "plain\n");
    std::cerr.rdbuf(old);
    SetLogSink(previous);
    // Each line ends in one break: Log adds it, and the raw text that brought its own gets no
    // second.
    EXPECT_EQ(captured.str(), "[Scene] warning: no \"Entities\"\nplain\n");
}

TEST(Log, LevelNamesParseExactly) {
    struct Case {
        const char* text;
        bool known;
        LogLevel level;
    };
    const Case cases[] = {{"debug", true, LogLevel::Debug},   {"info", true, LogLevel::Info},
                          {"warning", true, LogLevel::Warning}, {"error", true, LogLevel::Error},
                          {"Info", false, LogLevel::Error},     {"warn", false, LogLevel::Error},
                          {"", false, LogLevel::Error}};
    for (const Case& c : cases) {
        // Starts as Error, the value the rejected rows expect, so a failed parse must leave it
        // alone.
        LogLevel level = LogLevel::Error;
        EXPECT_EQ(ParseLogLevel(c.text, level), c.known) << c.text;
        EXPECT_EQ(level, c.level) << c.text;
        if (c.known) {
            EXPECT_STREQ(LogLevelName(level), c.text);
        }
    }
}
