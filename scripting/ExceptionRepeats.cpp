/*
 * Keeps a repeat count and a start time for each exception kind, and words the resulting
 * summaries. Time is looked at only when a call comes in, so a kind that falls silent holds its
 * count until Flush.
 */
#include "scripting/ExceptionRepeats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vesk {

bool ExceptionRepeats::Record(const std::string& kind, double now, std::optional<Summary>& due) {
    due.reset();
    // The first throw is stored with zero repeats, so later counts leave it out.
    auto [found, first] = kinds.try_emplace(kind, Count{0, now});
    if (first) return true;
    Count& count = found->second;
    ++count.repeats;
    // First shown at 5, repeats at 9 and 15: the second yields 2 repeats over 10 s.
    if (now - count.since >= SummarySeconds) {
        due = Summary{kind, count.repeats, now - count.since};
        count = {0, now};
    }
    return false;
}

std::vector<ExceptionRepeats::Summary> ExceptionRepeats::Flush(double now) {
    std::vector<Summary> summaries;
    for (const auto& [kind, count] : kinds)
        if (count.repeats > 0) summaries.push_back({kind, count.repeats, now - count.since});
    kinds.clear();
    return summaries;
}

std::string DescribeRepeats(const ExceptionRepeats::Summary& summary) {
    // Whole seconds from ten on; tenths below, so that a short scene does not read "in the last 0 s".
    char seconds[32];
    // Floor keeps 19.9 at "19", where "%.0f" alone would round to "20".
    if (summary.seconds >= 10.0)
        std::snprintf(seconds, sizeof seconds, "%.0f", std::floor(summary.seconds));
    else
        std::snprintf(seconds, sizeof seconds, "%.1f", std::max(summary.seconds, 0.1));
    return "Exception in " + summary.kind + " thrown " + std::to_string(summary.repeats) +
           (summary.repeats == 1 ? " more time" : " more times") + " in the last " + seconds + " s";
}

} // namespace vesk
