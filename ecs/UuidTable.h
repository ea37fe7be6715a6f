#pragma once
// Transform uuid -> entity, in one flat open-addressed array: a scene load adds an entry per entity
// without allocating one, and a reset empties it without freeing any. Looked up like a map:
// find() gives an entry with `first` (the uuid) and `second` (the entity), or end().
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ecs/Types.h"

namespace vesk {

class UuidTable {
public:
    struct Entry {
        std::uint32_t first = 0;
        Entity second = NoEntity;
        bool used = false;
    };

    UuidTable() : entries(InitialCapacity) {}

    // The entity recorded for the uuid, a new entry (NoEntity) when there is none.
    Entity& operator[](std::uint32_t uuid) {
        if ((count + 1) * 2 > entries.size()) Grow();
        Entry& entry = Slot(entries, uuid);
        if (!entry.used) {
            entry = {uuid, NoEntity, true};
            ++count;
        }
        return entry.second;
    }

    const Entry* find(std::uint32_t uuid) const {
        const Entry& entry = Slot(entries, uuid);
        return entry.used ? &entry : nullptr;
    }
    const Entry* end() const { return nullptr; }
    bool contains(std::uint32_t uuid) const { return find(uuid) != nullptr; }

    // Throws std::out_of_range when the uuid has no entry.
    Entity at(std::uint32_t uuid) const {
        if (const Entry* entry = find(uuid)) return entry->second;
        throw std::out_of_range("UuidTable::at: no entry for the uuid");
    }

    // Drops the uuid's entry when it names `entity` (a later load may have given the uuid to another).
    void erase(std::uint32_t uuid, Entity entity) {
        std::size_t hole = SlotIndex(entries, uuid);
        if (!entries[hole].used || entries[hole].second != entity) return;
        entries[hole].used = false;
        --count;
        // Entries after the hole in its run move back when the hole lies on their probe path.
        const std::size_t mask = entries.size() - 1;
        for (std::size_t next = (hole + 1) & mask; entries[next].used; next = (next + 1) & mask) {
            const std::size_t home = Home(entries[next].first, mask);
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                entries[hole] = entries[next];
                entries[next].used = false;
                hole = next;
            }
        }
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Keeps the capacity: the next scene fills the same array.
    void clear() {
        if (count == 0) return;
        for (Entry& entry : entries) entry.used = false;
        count = 0;
    }

private:
    // Room for a level of 2000 entities at half load.
    static constexpr std::size_t InitialCapacity = 4096;

    // The entry holding the uuid, else the empty one where it would go (linear probing; the
    // capacity is a power of two and never more than half full).
    static std::size_t SlotIndex(const std::vector<Entry>& table, std::uint32_t uuid) {
        const std::size_t mask = table.size() - 1;
        std::size_t index = Home(uuid, mask);
        while (table[index].used && table[index].first != uuid) index = (index + 1) & mask;
        return index;
    }
    // Multiplicative hashing spreads uuids that differ in their low digits.
    static std::size_t Home(std::uint32_t uuid, std::size_t mask) {
        return (static_cast<std::uint64_t>(uuid) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    }
    static Entry& Slot(std::vector<Entry>& table, std::uint32_t uuid) { return table[SlotIndex(table, uuid)]; }
    static const Entry& Slot(const std::vector<Entry>& table, std::uint32_t uuid) { return table[SlotIndex(table, uuid)]; }

    void Grow() {
        std::vector<Entry> larger(entries.size() * 2);
        for (const Entry& entry : entries)
            if (entry.used) Slot(larger, entry.first) = entry;
        entries.swap(larger);
    }

    std::vector<Entry> entries;
    std::size_t count = 0;
};

} // namespace vesk
