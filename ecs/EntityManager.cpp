/*
 * Hands out entity ids and takes them back, keeping the per-id state in arrays indexed by id.
 * CreateEntity draws from a queue of freed ids or from the counter nextFresh, and DestroyEntity
 * feeds that queue with the frame of the destruction. Both mark the list of living ids stale;
 * LivingIds rebuilds it when next asked, and EntitiesWith filters it by signature.
 */
#include "ecs/EntityManager.h"

#include "platform/Log.h"

namespace vesk {

EntityManager::EntityManager() = default;

void EntityManager::SetLimit(Entity wanted) { limit = wanted < 1 ? 1 : (wanted > EntityLimitCeiling ? EntityLimitCeiling : wanted); }

void EntityManager::Grow(Entity entity) {
    if (entity < signatures.size()) return;
    const std::size_t size = std::size_t{entity} + 1;
    signatures.resize(size);
    flags.resize(size, 0);
    // Layers and generations outlive a reset and may already be longer than size; an unguarded
    // resize would cut them.
    if (layers.size() < size) layers.resize(size, 16);
    if (generations.size() < size) generations.resize(size, 0);
}

Entity EntityManager::CreateEntity() {
    Entity entity = NoEntity;
    // The queue is oldest first, so its front alone tells whether a freed id is from an earlier
    // frame: one freed in frame 7 is ripe from frame 8.
    const bool ripe = !availableEntities.empty() && availableEntities.front().frame < frame;
    if (livingEntityCount < limit && (ripe || (nextFresh >= limit && !availableEntities.empty()))) {
        entity = availableEntities.front().id;
        availableEntities.pop_front();
    } else if (livingEntityCount < limit && nextFresh < limit) {
        entity = nextFresh++;
    } else {
        if (!limitReported)
            Log(LogLevel::Error, "EntityManager", "CreateEntity: all ", limit,
                " entity ids are in use; no entity was created (raise \"Max Entities\" in application.config)");
        limitReported = true;
        return NoEntity;
    }
    Grow(entity);
    ++livingEntityCount;
    flags[entity] = LivingFlag | ActiveFlag;
    ++generations[entity];
    livingIdsCurrent = false;
    return entity;
}

void EntityManager::DestroyEntity(Entity entity) {
    // Also stops a second destroy from queueing the id twice, which would later hand it to two
    // entities.
    if (!IsLiving(entity)) return;
    signatures[entity].reset();
    availableEntities.push_back({entity, frame});
    --livingEntityCount;
    flags[entity] = 0;
    ++generations[entity];
    livingIdsCurrent = false;
}

void EntityManager::ResetEntities() {
    // Living ids end here without DestroyEntity, so their odd generation is made even: 3 becomes
    // 4, and the next creation gives 5.
    for (Entity e = 0; e < flags.size(); ++e)
        if (flags[e] & LivingFlag) ++generations[e];
    signatures.clear();
    flags.clear();
    availableEntities.clear();
    livingEntityCount = 0;
    nextFresh = 0;
    limitReported = false;
    livingIds.clear();
    livingIdsCurrent = true;
}

void EntityManager::SetSignature(Entity entity, Signature signature) {
    if (entity >= limit) return;
    Grow(entity);
    signatures[entity] = signature;
}

void EntityManager::SetActive(Entity entity, bool active) {
    if (entity >= flags.size()) return;
    flags[entity] = static_cast<std::uint8_t>(active ? flags[entity] | ActiveFlag : flags[entity] & ~ActiveFlag);
}

void EntityManager::SetLayer(Entity entity, std::uint8_t layer) {
    if (entity >= limit) return;
    if (entity >= layers.size()) layers.resize(std::size_t{entity} + 1, 16);
    layers[entity] = layer;
}

const std::vector<Entity>& EntityManager::LivingIds() const {
    if (!livingIdsCurrent) {
        livingIds.clear();
        for (Entity e = 0; e < flags.size(); ++e)
            if (flags[e] & LivingFlag) livingIds.push_back(e);
        livingIdsCurrent = true;
    }
    return livingIds;
}

void EntityManager::EntitiesWith(Signature required, std::vector<Entity>& out) const {
    out.clear();
    // Required bits 0 and 2 give 5: a signature of 7 passes, one of 4 does not, and an empty
    // requirement passes every living id.
    const std::uint32_t wanted = required.value();
    for (Entity entity : LivingIds())
        if ((signatures[entity].value() & wanted) == wanted) out.push_back(entity);
}

} // namespace vesk
