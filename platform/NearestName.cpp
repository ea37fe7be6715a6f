/*
 * Ranks known names by edit distance to a given one, dropping those beyond a cutoff that grows
 * with the longer name.
 */
#include "platform/NearestName.h"

#include <algorithm>
#include <utility>

namespace vesk {

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // A single row serves as the whole table: until overwritten, row[j] holds the distance for
        // the previous prefix of a, and diagonal keeps the old row[j - 1] that a substitution or
        // match builds on.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> NearestNames(std::string_view name, std::span<const std::string_view> known,
                                      std::size_t count) {
    std::vector<std::pair<std::size_t, std::string_view>> near;
    for (std::string_view candidate : known) {
        const std::size_t distance = EditDistance(name, candidate);
        // With 12 letters in the longer name, 4 edits pass; up to 8 letters the floor of 2
        // applies.
        if (distance <= std::max<std::size_t>(2, std::max(name.size(), candidate.size()) / 3))
            near.emplace_back(distance, candidate);
    }
    // Stable, so equally distant names keep their order from known.
    std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < near.size() && i < count; ++i) names.emplace_back(near[i].second);
    return names;
}

} // namespace vesk
