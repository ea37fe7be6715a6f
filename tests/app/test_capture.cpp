/*
 * Tests StreamRedirector, which takes over a stream's buffer while it lives and passes the text on
 * to the log as debug lines. Most tests put a stream over the buffer of `original`, so they can
 * check both what the log receives and what still reaches the previous buffer. The log's side is
 * read as text through SinkOutput or as separate lines through LogCapture. The last test captures
 * the standard error stream itself, to which the log writes.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "app/StreamRedirector.h"
#include "tests/support/LogCapture.h"

using namespace vesk;

namespace {
// What the log shows of the captured lines (debug level, shown here): it writes to the standard
// error stream, caught here for one test.
class SinkOutput {
public:
    // `caught` is declared before `previous` and so exists when its buffer is installed here.
    SinkOutput() : previous(std::cerr.rdbuf(caught.rdbuf())) {}
    // Without this the error stream would keep pointing at a destroyed buffer.
    ~SinkOutput() { std::cerr.rdbuf(previous); }
    std::string Text() const { return caught.str(); }

private:
    ScopedLogThreshold debug{LogLevel::Debug};
    std::stringstream caught;
    std::streambuf* previous;
};
} // namespace

TEST(ConsoleCapture, ALineIsHandedOverWhenItsLineFeedArrives) {
    SinkOutput sink;
    std::ostringstream original;
    std::ostream stream(original.rdbuf());
    StreamRedirector capture(stream);
    stream << "abc";
    EXPECT_EQ(capture.PendingText(), "abc");
    EXPECT_EQ(sink.Text(), "");
    stream << '\n';
    EXPECT_EQ(capture.PendingText(), "");
    EXPECT_EQ(sink.Text(), "abc\n");
    EXPECT_EQ(original.str(), "") << "captured text does not reach the previous buffer";
}

TEST(ConsoleCapture, LongTextWithoutLineBreakIsHandedOverAbove1024Characters) {
    SinkOutput sink;
    std::ostringstream original;
    std::ostream stream(original.rdbuf());
    StreamRedirector capture(stream);
    stream << std::string(1024, 'x');
    EXPECT_EQ(sink.Text(), "") << "1024 characters are not yet above the threshold";
    stream << std::string(6, 'y');
    EXPECT_EQ(sink.Text(), std::string(1024, 'x') + "y\n"); // one text of 1025; the sink ends the line
    // Of the six y's the first made the text 1025 long and went out with it; the other five wait.
    EXPECT_EQ(capture.PendingText(), "yyyyy");
}

TEST(ConsoleCapture, ConcurrentWritersNeverMixInsideALine) {
    SinkOutput sink;
    std::ostringstream original;
    std::ostream stream(original.rdbuf());
    constexpr int writers = 4, lines = 300;
    {
        // The writers are joined inside this scope, so none still writes while the destructor puts
        // the old buffer back.
        StreamRedirector capture(stream);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&stream, w] {
                // Several insertions per line, as diagnostics are usually written.
                for (int i = 0; i < lines; ++i)
                    stream << "writer " << w << " line " << i << " of the test" << '\n';
            });
        for (auto& thread : threads)
            thread.join();
    }
    std::istringstream text(sink.Text());
    std::map<int, int> nextLine;
    std::string line;
    int count = 0;
    while (std::getline(text, line)) {
        int w = -1, i = -1;
        char tail[32] = {};
        // All three conversions must succeed, so a line broken up by another writer fails here or
        // at the tail check. The limit of 31 leaves room for the terminator.
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d %31[a-z ]", &w, &i, tail), 3) << line;
        ASSERT_EQ(std::string(tail), "of the test") << line;
        // A writer's entry starts at 0 when first looked up, so its first line must be number 0.
        EXPECT_EQ(i, nextLine[w]++) << "each writer's lines arrive whole and in order";
        ++count;
    }
    // 4 * 300 = 1200 lines; this catches missing last lines, which the order check cannot see.
    EXPECT_EQ(count, writers * lines);
}

TEST(ConsoleCapture, AfterDestructionTheStreamWritesToItsPreviousBufferAgain) {
    SinkOutput sink;
    std::ostringstream original;
    std::ostream stream(original.rdbuf());
    {
        StreamRedirector capture(stream);
        stream << "unfinished";
    }
    EXPECT_EQ(sink.Text(), "unfinished\n") << "a last line without a line break is not lost";
    stream << "after\n";
    EXPECT_EQ(stream.rdbuf(), original.rdbuf());
    EXPECT_EQ(original.str(), "after\n");
}

TEST(ConsoleCapture, CapturedLinesAreDebugLinesOfTheLogHiddenByDefault) {
    std::ostringstream original;
    std::ostream stream(original.rdbuf());
    {
        LogCapture log;
        SetLogThreshold(LogLevel::Info);
        StreamRedirector capture(stream);
        stream << "Initializing texture array: 3\n";
        EXPECT_TRUE(log.lines.empty()) << "chatter is hidden at the default threshold";
        // The same capture goes on: the threshold counts when a line is handed over, not when the
        // capture begins.
        SetLogThreshold(LogLevel::Debug);
        stream << "Gamepad disconnected.\n";
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, LogLevel::Debug);
        EXPECT_EQ(log.lines[0].text, "Gamepad disconnected.");
    }
    EXPECT_EQ(original.str(), "");
}

TEST(ConsoleCapture, WhatTheSinkWritesToTheCapturedStreamGoesToThePreviousBuffer) {
    // Capturing the sink's own stream: its output must not come back into the capture.
    ScopedLogThreshold debug(LogLevel::Debug);
    std::stringstream below;
    std::streambuf* previous = std::cerr.rdbuf(below.rdbuf());
    {
        StreamRedirector capture(std::cerr);
        std::cerr << "to the sink\n";
        // The text arrives once and nothing is pending, so the sink's output did not enter the
        // capture again.
        EXPECT_EQ(below.str(), "to the sink\n");
        EXPECT_EQ(capture.PendingText(), "");
    }
    // Comes after the capture's scope, whose end puts the buffer of `below` back.
    std::cerr.rdbuf(previous);
}
