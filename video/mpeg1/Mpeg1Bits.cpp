/*
 * Builds the lookup tables behind VlcTable::Decode from codes written as text. The first pass over
 * the codes finds how wide each second-level table must be, then those tables are laid out behind
 * the first level, and the last pass fills in the codes. Slots that no code reaches keep the
 * Invalid default.
 */
#include "video/mpeg1/Mpeg1Bits.h"

#include <algorithm>
#include <string>

namespace vesk::mpeg1 {

namespace {
std::string CodeBits(const std::string& text) {
    std::string bits;
    for (char c : text)
        if (c == '0' || c == '1') bits += c;
    return bits;
}

unsigned BitsValue(const std::string& bits, std::size_t from, std::size_t count) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + count; ++i) v = (v << 1) | static_cast<unsigned>(bits[i] - '0');
    return v;
}
} // namespace

// The codes must be prefix-free, as a short code that begins a longer one would overwrite the link
// to its second level. Values and table offsets are stored in 16 bits, which limits both.
VlcTable::VlcTable(int primaryBits, const std::vector<VlcCode>& codes) : primaryBits_(primaryBits) {
    const std::size_t primary = std::size_t{1} << primaryBits;
    entries_.resize(primary);
    const auto p = static_cast<std::size_t>(primaryBits);

    // Second-level tables: one per primary prefix that starts a longer code, as wide as its longest code.
    std::vector<int> secondBits(primary, 0);
    for (const VlcCode& code : codes) {
        const std::string bits = CodeBits(code.bits);
        if (bits.size() > p) {
            const unsigned prefix = BitsValue(bits, 0, p);
            secondBits[prefix] = std::max(secondBits[prefix], static_cast<int>(bits.size() - p));
        }
    }
    for (std::size_t prefix = 0; prefix < primary; ++prefix) {
        if (secondBits[prefix] == 0) continue;
        // The table starts at the present end of entries_, so its offset must be taken before the
        // resize.
        entries_[prefix].value = static_cast<std::int16_t>(entries_.size());
        entries_[prefix].length = static_cast<std::int8_t>(-secondBits[prefix]);
        entries_.resize(entries_.size() + (std::size_t{1} << secondBits[prefix]));
    }

    for (const VlcCode& code : codes) {
        const std::string bits = CodeBits(code.bits);
        const Entry entry{static_cast<std::int16_t>(code.value), 0};
        if (bits.size() <= p) {
            const std::size_t free = p - bits.size();
            // Fills each index that begins with the code: with 4 primary bits, "01" fills 4 ... 7,
            // each with length 2.
            const std::size_t first = static_cast<std::size_t>(BitsValue(bits, 0, bits.size())) << free;
            for (std::size_t i = 0; i < (std::size_t{1} << free); ++i) {
                entries_[first + i] = entry;
                entries_[first + i].length = static_cast<std::int8_t>(bits.size());
            }
        } else {
            const unsigned prefix = BitsValue(bits, 0, p);
            const auto width = static_cast<std::size_t>(secondBits[prefix]);
            const std::size_t rest = bits.size() - p;
            const std::size_t free = width - rest;
            const std::size_t base = static_cast<std::size_t>(entries_[prefix].value);
            const std::size_t first = static_cast<std::size_t>(BitsValue(bits, p, rest)) << free;
            for (std::size_t i = 0; i < (std::size_t{1} << free); ++i) {
                entries_[base + first + i] = entry;
                // Only the remaining bits count, because Decode has already skipped the primary
                // ones. With 4 primary bits and a second level 3 wide, "000011" fills base + 6 and
                // base + 7 with length 2.
                entries_[base + first + i].length = static_cast<std::int8_t>(rest);
            }
        }
    }
}

} // namespace vesk::mpeg1
