// The bookkeeping behind repeated script exceptions, with the clock given by the test.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripting/ExceptionRepeats.h"

using namespace vesk;

namespace {

constexpr const char* Update = "Game.Enemy.OnUpdate (System.InvalidOperationException)";
constexpr const char* UpdateNull = "Game.Enemy.OnUpdate (System.NullReferenceException)";
constexpr const char* Init = "Game.Enemy.OnInit (System.InvalidOperationException)";

struct Event {
    const char* kind;
    double at;
    // "whole" for the first of its kind, "" for a counted repeat, else the summary it brings.
    const char* says;
};

} // namespace

// One kind is shown whole once, then counted; its summary comes with the first repeat ten seconds or
// more after it was shown or last summed up. Other types and methods are kinds of their own.
TEST(ExceptionRepeats, TheFirstIsShownAndRepeatsAreSummedUpEveryTenSeconds) {
    const Event events[] = {
        {Update, 100.0, "whole"},
        {Update, 100.5, ""},
        {UpdateNull, 101.0, "whole"},
        {Init, 101.0, "whole"},
        {Update, 109.9, ""},
        {Update, 110.0, "Exception in Game.Enemy.OnUpdate (System.InvalidOperationException) thrown 3 more times in "
                        "the last 10 s"},
        {Update, 110.1, ""},
        {Update, 125.0, "Exception in Game.Enemy.OnUpdate (System.InvalidOperationException) thrown 2 more times in "
                        "the last 15 s"},
        {UpdateNull, 140.0, "Exception in Game.Enemy.OnUpdate (System.NullReferenceException) thrown 1 more time in "
                            "the last 39 s"},
    };
    ExceptionRepeats repeats;
    for (const Event& event : events) {
        SCOPED_TRACE(std::string(event.kind) + " at " + std::to_string(event.at));
        std::optional<ExceptionRepeats::Summary> due;
        const bool first = repeats.Record(event.kind, event.at, due);
        const std::string says = event.says;
        EXPECT_EQ(first, says == "whole");
        EXPECT_EQ(due ? DescribeRepeats(*due) : std::string(), first ? "" : says);
    }
}

// When the scene ends every kind with repeats not yet summed up gets its summary, and every kind is
// forgotten: its next exception is shown whole.
TEST(ExceptionRepeats, AFlushSumsUpWhatIsLeftAndForgetsEveryKind) {
    ExceptionRepeats repeats;
    std::optional<ExceptionRepeats::Summary> due;
    repeats.Record(Update, 5.0, due);
    for (int i = 0; i < 352; ++i) repeats.Record(Update, 5.0 + i * 0.01, due);
    repeats.Record(Init, 6.0, due);
    std::vector<std::string> said;
    for (const auto& summary : repeats.Flush(8.5)) said.push_back(DescribeRepeats(summary));
    EXPECT_EQ(said, (std::vector<std::string>{"Exception in Game.Enemy.OnUpdate (System.InvalidOperationException) "
                                              "thrown 352 more times in the last 3.5 s"}));
    EXPECT_TRUE(repeats.Record(Update, 9.0, due));
    EXPECT_TRUE(repeats.Flush(9.0).empty());
}

TEST(ExceptionRepeats, ShortStretchesReadInTenthsOfASecond) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.1 s"}, {0.04, "0.1 s"}, {0.26, "0.3 s"}, {9.94, "9.9 s"}, {10.0, "10 s"}, {10.9, "10 s"}, {600.2, "600 s"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        const std::string described = DescribeRepeats({Update, 2, seconds});
        EXPECT_EQ(described.substr(described.rfind("last ") + 5), text);
    }
}
