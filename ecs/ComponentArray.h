#pragma once
// Packed, fixed-capacity storage of one component type: live records sit in slots 0 ... size-1,
// removal moves the last record into the hole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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
    ComponentArray() : components(std::make_unique<T[]>(MaxEntities)) {
        entityToIndex.fill(kNoSlot);
        indexToEntity.fill(NoEntity);
    }

    // A second insert for the same entity keeps the stored value. Returns the entity's record (null
    // for an id beyond the capacity).
    T* InsertData(Entity entity, const T& value) { return Insert(entity, value); }
    T* InsertData(Entity entity, T&& value) { return Insert(entity, std::move(value)); }

private:
    template <typename U> T* Insert(Entity entity, U&& value) {
        if (entity >= MaxEntities) return nullptr;
        if (entityToIndex[entity] != kNoSlot) return &components[entityToIndex[entity]];
        const std::size_t slot = liveCount++;
        if (liveCount > usedSlots) usedSlots = liveCount;
        components[slot] = std::forward<U>(value);
        entityToIndex[entity] = static_cast<std::uint32_t>(slot);
        indexToEntity[slot] = entity;
        return &components[slot];
    }

public:
    void RemoveData(Entity entity) {
        if (entity >= MaxEntities || entityToIndex[entity] == kNoSlot) return;
        const std::size_t removed = entityToIndex[entity];
        const std::size_t last = liveCount - 1;
        const Entity lastEntity = indexToEntity[last];
        if (removed != last) components[removed] = components[last];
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

    bool HasData(Entity entity) const { return entity < MaxEntities && entityToIndex[entity] != kNoSlot; }
    std::size_t Size() const { return liveCount; }
    T* Data() { return components.get(); }
    Entity EntityAt(std::size_t slot) const { return slot < liveCount ? indexToEntity[slot] : NoEntity; }
    std::size_t SlotOf(Entity entity) const {
        return entity < MaxEntities && entityToIndex[entity] != kNoSlot ? entityToIndex[entity] : kNoSlot;
    }

    void EntityDestroyed(Entity entity) override { RemoveData(entity); }

    // Slots at or beyond usedSlots were never written since the last Clear and still hold the
    // default, so only the slots before it are reset.
    void Clear() override {
        entityToIndex.fill(kNoSlot);
        indexToEntity.fill(NoEntity);
        for (std::size_t i = 0; i < usedSlots; ++i) components[i] = T{};
        liveCount = 0;
        usedSlots = 0;
    }

    static constexpr std::size_t kNoSlot = 0xFFFFFFFFu;

private:
    T* Find(Entity entity) {
        if (entity >= MaxEntities || entityToIndex[entity] == kNoSlot) return nullptr;
        return &components[entityToIndex[entity]];
    }

    std::unique_ptr<T[]> components;
    std::array<std::uint32_t, MaxEntities> entityToIndex;
    std::array<Entity, MaxEntities> indexToEntity;
    std::size_t liveCount = 0;
    // One past the highest slot written since the last Clear.
    std::size_t usedSlots = 0;
    T scratch{};
};

} // namespace vesk
