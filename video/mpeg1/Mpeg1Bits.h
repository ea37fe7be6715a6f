#pragma once
// Big-endian bit reader over a memory block and table-driven variable-length code decoding.
// The reader never checks its position: the block it reads must be followed by at least
// BitReaderPadding readable bytes, and callers compare BitPosition() against their own limit at
// the points where a damaged stream could make them loop.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vesk::mpeg1 {

constexpr std::size_t BitReaderPadding = 8192;

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
#else
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r = (r << 8) | p[i];
        v = r;
    }
#endif
    return v;
}

class BitReader {
public:
    BitReader() = default;
    BitReader(const std::uint8_t* data, std::size_t bitPosition = 0) : data_(data), position_(bitPosition) {}

    // The next n bits (1 <= n <= 32) without consuming them.
    std::uint32_t Peek(int n) const {
        const std::uint64_t word = LoadBigEndian64(data_ + (position_ >> 3)) << (position_ & 7);
        return static_cast<std::uint32_t>(word >> (64 - n));
    }
    void Skip(std::size_t n) { position_ += n; }
    std::uint32_t Read(int n) {
        const std::uint32_t v = Peek(n);
        position_ += static_cast<std::size_t>(n);
        return v;
    }
    bool ReadBit() { return Read(1) != 0; }
    void AlignToByte() { position_ = (position_ + 7) & ~std::size_t{7}; }
    std::size_t BitPosition() const { return position_; }
    void SetBitPosition(std::size_t position) { position_ = position; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t position_ = 0;
};

// A prefix code as a two-level lookup table. Entries of the first level are indexed by the next
// `primaryBits` bits; a code longer than that leads to a second-level table for its prefix.
struct VlcCode {
    std::string bits; // '0' and '1', spaces ignored
    int value;
};

class VlcTable {
public:
    static constexpr int Invalid = -32768;

    VlcTable(int primaryBits, std::initializer_list<VlcCode> codes) : VlcTable(primaryBits, std::vector<VlcCode>(codes)) {}
    VlcTable(int primaryBits, const std::vector<VlcCode>& codes);

    // Decodes one code; an unknown bit pattern consumes nothing and yields Invalid.
    int Decode(BitReader& reader) const {
        Entry e = entries_[reader.Peek(primaryBits_)];
        if (e.length < 0) {
            reader.Skip(static_cast<std::size_t>(primaryBits_));
            e = entries_[static_cast<std::size_t>(e.value) + reader.Peek(-e.length)];
        }
        reader.Skip(static_cast<std::size_t>(e.length));
        return e.value;
    }

private:
    struct Entry {
        std::int16_t value = Invalid;
        std::int8_t length = 0; // code bits consumed at this level; negative: -bits of the second level
    };
    int primaryBits_;
    std::vector<Entry> entries_;
};

} // namespace vesk::mpeg1
