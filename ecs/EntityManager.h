#pragma once
// The pool of entity ids with their per-entity active flag, collision layer and signature.
#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

#include "ecs/Types.h"

namespace vesk {

class EntityManager {
public:
    EntityManager();

    // Front of the free queue (first in, first out). With every id in use it reports the
    // error and returns NoEntity, leaving the queue and the count untouched.
    Entity CreateEntity();
    void DestroyEntity(Entity entity);
    // Back to the constructed state, except that layers are kept.
    void ResetEntities();

    Signature GetSignature(Entity entity) const;
    void SetSignature(Entity entity, Signature signature);
    bool IsActive(Entity entity) const;
    void SetActive(Entity entity, bool active);
    std::uint8_t GetLayer(Entity entity) const { return Valid(entity) ? layers[entity] : 16; }
    void SetLayer(Entity entity, std::uint8_t layer);
    std::uint32_t GetLivingEntityCount() const { return livingEntityCount; }
    // The ids 0 ... livingEntityCount - 1 whose signature holds every bit of `required`, ascending,
    // into `out` (emptied first). What a walk over all entities needs of them, without copying the pool.
    void EntitiesWith(Signature required, std::vector<Entity>& out) const;

private:
    static bool Valid(Entity entity) { return entity < MaxEntities; }

    std::array<std::uint8_t, MaxEntities> layers;
    std::deque<Entity> availableEntities;
    std::bitset<MaxEntities> activeFlags;
    std::bitset<MaxEntities> living; // guards against destroying an id twice (it would enter the queue twice)
    std::array<Signature, MaxEntities> signatures{};
    std::uint32_t livingEntityCount = 0;
};

} // namespace vesk
