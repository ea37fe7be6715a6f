#pragma once
// Packed storage of one component type: live records sit in slots 0 ... size-1,
// removal moves the last record into the hole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ecs/Types.h"
#include "platform/Log.h"
#include "platform/TypeName.h"

namespace vesk {

class IComponentArray {
public:
    virtual ~IComponentArray() = default;
    virtual void EntityDestroyed(Entity entity) = 0;
    virtual void Clear() = 0;
};

template <typename T> class ComponentArray final : public IComponentArray {
public:
    ComponentArray() = default;

    // A second insert for the same entity keeps the stored value. Returns the entity's record (null
    // for NoEntity). Records never move when the array grows, only when a removal fills a hole.
    T* InsertData(Entity entity, const T& value) { return Insert(entity, value); }
    T* InsertData(Entity entity, T&& value) { return Insert(entity, std::move(value)); }

private:
    template <typename U> T* Insert(Entity entity, U&& value) {
        if (entity >= EntityLimitCeiling) return nullptr;
        if (entity < entityToIndex.size() && entityToIndex[entity] != kNoSlot) return &At(entityToIndex[entity]);
        if (entity >= entityToIndex.size()) entityToIndex.resize(std::size_t{entity} + 1, kNoSlot);
        const std::size_t slot = liveCount++;
        if (slot >= chunks.size() * ChunkSize) chunks.push_back(std::make_unique<T[]>(ChunkSize));
        if (liveCount > usedSlots) usedSlots = liveCount;
        if (indexToEntity.size() < liveCount) indexToEntity.resize(liveCount, NoEntity);
        At(slot) = std::forward<U>(value);
        entityToIndex[entity] = static_cast<std::uint32_t>(slot);
        indexToEntity[slot] = entity;
        return &At(slot);
    }

public:
    void RemoveData(Entity entity) {
        if (!HasData(entity)) return;
        const std::size_t removed = entityToIndex[entity];
        const std::size_t last = liveCount - 1;
        const Entity lastEntity = indexToEntity[last];
        if (removed != last) At(removed) = std::move(At(last));
        // The vacated slot holds the default again, so a later Clear need not reach it.
        At(last) = T{};
        entityToIndex[lastEntity] = static_cast<std::uint32_t>(removed);
        indexToEntity[removed] = lastEntity;
        entityToIndex[entity] = kNoSlot;
        indexToEntity[last] = NoEntity;
        --liveCount;
    }

    // The entity's record. Without one it reports the error and returns a scratch record
    // reset to the default, so no other entity's record is handed out and nothing changes.
    T& GetData(Entity entity) {
        if (T* found = Find(entity)) return *found;
        Log(LogLevel::Error, "ComponentManager", "GetComponent: entity ", entity, " has no ", TypeNameOf<T>(),
            " component");
        scratch = T{};
        return scratch;
    }

    struct Lookup {
        T* component;
        bool present;
    };
    Lookup TryGetData(Entity entity) {
        T* found = Find(entity);
        return {found, found != nullptr};
    }

    bool HasData(Entity entity) const { return entity < entityToIndex.size() && entityToIndex[entity] != kNoSlot; }
    std::size_t Size() const { return liveCount; }
    // The record in a live slot (below Size()), or one a Clear left at its default (below Capacity()).
    T& AtSlot(std::size_t slot) { return At(slot); }
    std::size_t Capacity() const { return chunks.size() * ChunkSize; }
    Entity EntityAt(std::size_t slot) const { return slot < liveCount ? indexToEntity[slot] : NoEntity; }
    std::size_t SlotOf(Entity entity) const { return HasData(entity) ? entityToIndex[entity] : kNoSlot; }

    void EntityDestroyed(Entity entity) override { RemoveData(entity); }

    // Slots at or beyond usedSlots were never written since the last Clear and still hold the
    // default, so only the slots before it are reset; the id map is as long as the ids used.
    void Clear() override {
        std::fill(entityToIndex.begin(), entityToIndex.end(), kNoSlot);
        std::fill(indexToEntity.begin(), indexToEntity.end(), NoEntity);
        for (std::size_t i = 0; i < usedSlots; ++i) At(i) = T{};
        liveCount = 0;
        usedSlots = 0;
    }

    static constexpr std::size_t kNoSlot = 0xFFFFFFFFu;

private:
    // Records live in chunks of this many, allocated as the live count grows.
    static constexpr std::size_t ChunkSize = 256;
    T& At(std::size_t slot) { return chunks[slot / ChunkSize][slot % ChunkSize]; }
    T* Find(Entity entity) { return HasData(entity) ? &At(entityToIndex[entity]) : nullptr; }

    std::vector<std::unique_ptr<T[]>> chunks;
    std::vector<std::uint32_t> entityToIndex;
    std::vector<Entity> indexToEntity;
    std::size_t liveCount = 0;
    // One past the highest slot written since the last Clear.
    std::size_t usedSlots = 0;
    T scratch{};
};

} // namespace vesk
