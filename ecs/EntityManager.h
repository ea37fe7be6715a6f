#pragma once
// The pool of entity ids with their per-entity active flag, collision layer, signature and generation.
// Storage grows with the highest id handed out, up to the limit ("Max Entities"), so a high limit
// costs nothing until ids are used.
#include <cstdint>
#include <deque>
#include <vector>

#include "ecs/Types.h"

namespace vesk {

class EntityManager {
public:
    EntityManager();

    // How many ids may be in use at once (MaxEntities unless the game raises it); at most
    // EntityLimitCeiling. Set before entities exist; lowering it below the ids in use keeps them.
    void SetLimit(Entity limit);
    Entity Limit() const { return limit; }

    // An id destroyed in an earlier frame first (the oldest one), else the next id never used, else
    // (every id of the limit taken or waiting) one destroyed in this frame. With every id in use it
    // reports the error once and returns NoEntity, leaving the queue and the count untouched.
    Entity CreateEntity();
    void DestroyEntity(Entity entity);
    // Back to the constructed state, except that layers, generations and the limit are kept.
    void ResetEntities();
    // A new frame: ids destroyed before it may be handed out again.
    void BeginFrame() { ++frame; }

    Signature GetSignature(Entity entity) const {
        return entity < signatures.size() ? signatures[entity] : Signature{};
    }
    void SetSignature(Entity entity, Signature signature);
    bool IsActive(Entity entity) const { return Has(entity, ActiveFlag); }
    void SetActive(Entity entity, bool active);
    // A created id not destroyed yet (one marked for destruction still lives until it is destroyed).
    bool IsLiving(Entity entity) const { return Has(entity, LivingFlag); }
    // Marked for destruction at the next safe point: still living, but no longer alive to scripts.
    void MarkDying(Entity entity) {
        if (IsLiving(entity)) flags[entity] |= DyingFlag;
    }
    bool IsDying(Entity entity) const { return Has(entity, DyingFlag); }
    bool IsAlive(Entity entity) const {
        return entity < flags.size() && (flags[entity] & (LivingFlag | DyingFlag)) == LivingFlag;
    }
    std::uint8_t GetLayer(Entity entity) const { return entity < layers.size() ? layers[entity] : 16; }
    void SetLayer(Entity entity, std::uint8_t layer);
    std::uint32_t GetLivingEntityCount() const { return livingEntityCount; }
    // Counts up when the id is created and again when it is destroyed: odd while it lives, so a
    // reference that kept an old value knows the id no longer names what it named.
    std::uint32_t Generation(Entity entity) const {
        return entity < generations.size() ? generations[entity] : 0;
    }
    // One past the highest id handed out since the last reset: every array indexed by id needs this many.
    Entity IdBound() const { return static_cast<Entity>(signatures.size()); }
    // The living ids in ascending order (rebuilt after a change, when next asked for).
    const std::vector<Entity>& LivingIds() const;
    // The living ids whose signature holds every bit of `required`, ascending, into `out` (emptied first).
    void EntitiesWith(Signature required, std::vector<Entity>& out) const;

private:
    static constexpr std::uint8_t ActiveFlag = 1, LivingFlag = 2, DyingFlag = 4;
    bool Has(Entity entity, std::uint8_t flag) const {
        return entity < flags.size() && (flags[entity] & flag);
    }
    void Grow(Entity entity);

    struct FreedId {
        Entity id;
        std::uint64_t frame; // when it was destroyed
    };

    Entity limit = MaxEntities;
    std::vector<std::uint8_t> layers;
    std::deque<FreedId> availableEntities; // destroyed ids, oldest first
    std::vector<std::uint8_t> flags;
    std::vector<Signature> signatures;
    std::vector<std::uint32_t> generations;
    std::uint32_t livingEntityCount = 0;
    Entity nextFresh = 0; // the lowest id never handed out since the last reset
    std::uint64_t frame = 0;
    bool limitReported = false;
    mutable std::vector<Entity> livingIds;
    mutable bool livingIdsCurrent = true;
};

} // namespace vesk
