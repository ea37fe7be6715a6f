#pragma once
// A set of entity ids kept as one ascending, packed array (iterated directly) with a bitset for
// membership, so joining and leaving test in O(1) and a walk touches contiguous memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "ecs/Types.h"

namespace vesk {

class EntitySet {
public:
    using value_type = Entity;
    using const_iterator = std::vector<Entity>::const_iterator;
    using iterator = const_iterator;

    EntitySet() = default;
    // A copy takes the members, not a walk in progress.
    EntitySet(const EntitySet& other) : ids(other.ids), members(other.members) {}
    EntitySet& operator=(const EntitySet& other) {
        if (this != &other) {
            KeepForWalk();
            ids = other.ids;
            members = other.members;
        }
        return *this;
    }
    EntitySet(std::initializer_list<Entity> list) {
        for (Entity entity : list) insert(entity);
    }

    const_iterator begin() const { return ids.begin(); }
    const_iterator end() const { return ids.end(); }
    std::size_t size() const { return ids.size(); }
    bool empty() const { return ids.empty(); }
    Entity operator[](std::size_t index) const { return ids[index]; }
    std::span<const Entity> View() const { return ids; }

    bool contains(Entity entity) const {
        return entity / 64 < members.size() && (members[entity / 64] >> (entity % 64) & 1u);
    }
    std::size_t count(Entity entity) const { return contains(entity) ? 1 : 0; }

    // False when the id is out of range or already present.
    bool insert(Entity entity) {
        if (entity >= EntityLimitCeiling || contains(entity)) return false;
        KeepForWalk();
        if (entity / 64 >= members.size()) members.resize(entity / 64 + 1, 0);
        members[entity / 64] |= std::uint64_t{1} << (entity % 64);
        // Ids mostly arrive in ascending order (scene files are read front to back).
        if (ids.empty() || ids.back() < entity)
            ids.push_back(entity);
        else
            ids.insert(std::lower_bound(ids.begin(), ids.end(), entity), entity);
        return true;
    }

    bool erase(Entity entity) {
        if (!contains(entity)) return false;
        KeepForWalk();
        members[entity / 64] &= ~(std::uint64_t{1} << (entity % 64));
        ids.erase(std::lower_bound(ids.begin(), ids.end(), entity));
        return true;
    }

    void clear() {
        KeepForWalk();
        ids.clear();
        std::fill(members.begin(), members.end(), 0);
    }

    bool operator==(const EntitySet& other) const { return ids == other.ids; }

    // A walk sees the members as they were when it began, even when what it calls changes the set
    // (entering a state may give or take machines, a contact event may add a body): the first change
    // during a walk keeps a copy of the old members, so a walk that changes nothing copies nothing.
    // Walked() is valid until the next change; index into it again after any call that may change the set.
    void BeginWalk() { ++walks; }
    void EndWalk() {
        if (walks > 0 && --walks == 0) walkStart.reset();
    }
    std::span<const Entity> Walked() const { return walkStart ? *walkStart : ids; }

    template <typename Visit> void ForEachAsAtStart(Visit&& visit) {
        struct Scope {
            EntitySet& set;
            ~Scope() { set.EndWalk(); }
        } scope{*this};
        BeginWalk();
        for (std::size_t i = 0; i < Walked().size(); ++i) visit(Walked()[i]);
    }

private:
    void KeepForWalk() {
        if (walks > 0 && !walkStart) walkStart = std::make_unique<std::vector<Entity>>(ids);
    }

    std::vector<Entity> ids;
    std::vector<std::uint64_t> members; // bit e of word e / 64: e is a member; as long as the highest member needs
    std::uint32_t walks = 0;
    std::unique_ptr<std::vector<Entity>> walkStart; // the members when the walk began, once a visit changed them
};

} // namespace vesk
