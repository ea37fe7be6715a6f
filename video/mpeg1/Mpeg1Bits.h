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
    explicit BitReader(const std::uint8_t* data, std::size_t bitPosition = 0)
        : data_(data), next_(data + bitPosition / 8) {
        Refill();
        Skip(bitPosition % 8);
    }

    // The next n bits (1 <= n <= 32) without consuming them.
    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(cache_ >> (64 - n)); }
    // Consumes n bits, n <= 32.
    void Skip(std::size_t n) {
        cache_ <<= n;
        count_ -= static_cast<int>(n);
        if (count_ < 32) Refill();
    }
    std::uint32_t Read(int n) {
        const std::uint32_t v = Peek(n);
        Skip(static_cast<std::size_t>(n));
        return v;
    }
    bool ReadBit() { return Read(1) != 0; }
    std::size_t BitPosition() const { return static_cast<std::size_t>(next_ - data_) * 8 - static_cast<std::size_t>(count_); }

private:
    // Tops the cache up to 56 ... 63 bits from the next bytes.
    void Refill() {
        cache_ |= LoadBigEndian64(next_) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
    }

    const std::uint8_t* data_ = nullptr;
    const std::uint8_t* next_ = nullptr; // first byte not yet in the cache
    std::uint64_t cache_ = 0;            // the next bits, first bit at the top
    int count_ = 0;                      // bits held in the cache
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
