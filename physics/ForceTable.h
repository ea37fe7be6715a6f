#pragma once
// Flat storage for a rigid body's force records: a body holds a handful of forces (gravity, drag and
// the one-step forces of this step's contacts), which are added and expired every step, so they live
// in one contiguous array ordered by id instead of a node per record.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/Math.h"

namespace vesk {

using ForceID = std::uint64_t;

// One force on a body: force = magnitude * direction (the direction is not normalised).
struct Force {
    vec2 direction{0, 0};
    float magnitude = 0;
    bool forever = false;
    float duration = 0;
    float age = 0;
    bool active = false;
};

// Force records by id, ascending as unsigned (so id -1, all bits set, comes last). Map-like access.
class ForceTable {
public:
    using value_type = std::pair<ForceID, Force>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return records.begin(); }
    iterator end() { return records.end(); }
    const_iterator begin() const { return records.begin(); }
    const_iterator end() const { return records.end(); }
    std::size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
    void clear() { records.clear(); }

    iterator find(ForceID id) {
        const auto at = LowerBound(id);
        return at != records.end() && at->first == id ? at : records.end();
    }
    const_iterator find(ForceID id) const { return const_cast<ForceTable&>(*this).find(id); }
    bool contains(ForceID id) const { return find(id) != records.end(); }
    std::size_t count(ForceID id) const { return contains(id) ? 1 : 0; }
    Force& at(ForceID id) {
        const auto found = find(id);
        if (found == records.end()) throw std::out_of_range("ForceTable::at: no force under this id");
        return found->second;
    }
    const Force& at(ForceID id) const { return const_cast<ForceTable&>(*this).at(id); }
    // The record under id, a default one inserted when there is none.
    Force& operator[](ForceID id) {
        const auto at = LowerBound(id);
        if (at != records.end() && at->first == id) return at->second;
        return records.insert(at, value_type{id, Force{}})->second;
    }
    // Stores the force under id, over a record already there; a new id is mostly the largest.
    void Put(ForceID id, const Force& force) {
        if ((records.empty() || records.back().first < id) && records.size() < records.capacity())
            records.push_back(value_type{id, force});
        else
            PutSlow(id, force);
    }
    iterator erase(iterator record) { return records.erase(record); }
    // Keeps the records for which keep(record) is true, in order. keep may change the record it is given
    // but adds or removes none.
    template <typename Keep> void KeepIf(Keep keep) {
        value_type* const first = records.data();
        const std::size_t count = records.size();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (keep(first[i])) {
                if (kept != i) first[kept] = first[i];
                ++kept;
            }
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    }

private:
    // Put when the record does not simply go at the end of the room already there.
    [[gnu::noinline]] void PutSlow(ForceID id, const Force& force) {
        if (records.empty() || records.back().first < id) records.push_back(value_type{id, force});
        else (*this)[id] = force;
    }
    // New ids are mostly the largest but one (drag's -1 stays last): look from the back.
    iterator LowerBound(ForceID id) {
        auto at = records.end();
        while (at != records.begin() && std::prev(at)->first >= id) --at;
        return at;
    }
    std::vector<value_type> records;
};

// Freed force ids, first in first out.
class ForceIdQueue {
public:
    ForceIdQueue() = default;
    ForceIdQueue(std::initializer_list<ForceID> freed) : ids(freed) {}
    bool empty() const { return head == ids.size(); }
    std::size_t size() const { return ids.size() - head; }
    ForceID front() const { return ids[head]; }
    void push_back(ForceID id) { ids.push_back(id); }
    void pop_front() {
        ++head;
        if (head == ids.size()) {
            ids.clear();
            head = 0;
        } else if (head >= 32 && 2 * head >= ids.size()) {
            DropTaken();
        }
    }

private:
    // A queue that never runs empty drops its taken front now and then instead of growing.
    [[gnu::noinline]] void DropTaken() {
        ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    std::vector<ForceID> ids;
    std::size_t head = 0; // ids before it were taken already
};

} // namespace vesk
