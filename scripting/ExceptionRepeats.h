#pragma once
// The exceptions scripts throw again and again: the same mistake every frame is shown once, then
// counted and summed up. A mistake is known by its kind (class, method and exception type), not by
// its message, which may change every time ("bad state at frame 12").
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class ExceptionRepeats {
public:
    // A kind's repeats are summed up at most this often while they go on.
    static constexpr double SummarySeconds = 10.0;

    struct Summary {
        std::string kind;
        std::uint64_t repeats = 0;
        // Since the kind was shown or last summed up.
        double seconds = 0;
    };

    // One exception of `kind` at `now` (seconds on a steady clock). True when it is the first of its
    // kind, to be shown whole. A repeat is counted; once SummarySeconds have passed since its kind was
    // shown or summed up, `due` gets the summary and the count starts again.
    bool Record(const std::string& kind, double now, std::optional<Summary>& due);
    // The summaries of every kind with repeats not summed up yet, in kind order; then every kind is
    // forgotten, so the next exception of a kind is shown whole again.
    std::vector<Summary> Flush(double now);

private:
    struct Count {
        std::uint64_t repeats = 0;
        double since = 0;
    };
    std::map<std::string, Count> kinds;
};

// "Exception in KIND thrown 352 more times in the last 10 s".
std::string DescribeRepeats(const ExceptionRepeats::Summary& summary);

} // namespace vesk
