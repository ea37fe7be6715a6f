#pragma once
// Suggestions for misspelt names: which known names are closest to the one written.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Edits (insertions, deletions, substitutions) that turn one text into the other.
std::size_t EditDistance(std::string_view a, std::string_view b);

// Up to `count` of `known`, closest first, that are near enough to `name` to be what was meant
// (at most a third of the longer name's letters apart, or two); empty when none is.
std::vector<std::string> NearestNames(std::string_view name, std::span<const std::string_view> known,
                                      std::size_t count = 1);

} // namespace vesk
