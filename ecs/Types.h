#pragma once
// Entity ids, component type ids and signatures shared by the whole engine.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace vesk {

using Entity = std::uint32_t;
using ComponentType = std::uint8_t;

// How many ids may be in use at once unless the game sets "Max Entities" in application.config.
constexpr Entity MaxEntities = 2000;
// The largest "Max Entities": ids must fit the 24 bits of a picking image colour, and the highest
// colour, white, is what an empty pixel reads as.
constexpr Entity EntityLimitCeiling = 0xFFFFFF;
// No entity (the parent of a root, a failed lookup): a value no id can take.
constexpr Entity NoEntity = 0xFFFFFFFFu;
constexpr std::size_t MaxComponents = 32;

// A set of 32 bits, bit n set = the entity has the component of type n.
class Signature {
public:
    Signature& set(std::size_t pos, bool value = true) {
        Check(pos);
        bits.set(pos, value);
        return *this;
    }
    Signature& reset(std::size_t pos) { return set(pos, false); }
    bool test(std::size_t pos) const {
        Check(pos);
        return bits.test(pos);
    }
    void reset() { bits.reset(); }
    bool none() const { return bits.none(); }
    std::uint32_t value() const { return static_cast<std::uint32_t>(bits.to_ulong()); }
    Signature operator&(const Signature& o) const { return Signature(bits & o.bits); }
    bool operator==(const Signature& o) const = default;

private:
    explicit Signature(std::bitset<MaxComponents> b) : bits(b) {}
    static void Check(std::size_t pos) {
        if (pos >= MaxComponents) throw std::out_of_range("invalid bitset position");
    }
    std::bitset<MaxComponents> bits;

public:
    Signature() = default;
};

} // namespace vesk
