#include "ecs/EntityManager.h"

#include "platform/Log.h"

namespace vesk {

EntityManager::EntityManager() {
    layers.fill(16);
    for (Entity e = 0; e < MaxEntities; ++e) availableEntities.push_back(e);
}

Entity EntityManager::CreateEntity() {
    if (availableEntities.empty()) {
        Log(LogLevel::Error, "EntityManager", "CreateEntity: all ", MaxEntities,
            " entity ids are in use; no entity was created");
        return NoEntity;
    }
    const Entity entity = availableEntities.front();
    availableEntities.pop_front();
    ++livingEntityCount;
    living.set(entity);
    activeFlags.set(entity);
    return entity;
}

void EntityManager::DestroyEntity(Entity entity) {
    if (!Valid(entity) || !living.test(entity)) return;
    signatures[entity].reset();
    availableEntities.push_back(entity);
    --livingEntityCount;
    living.reset(entity);
    activeFlags.reset(entity);
}

void EntityManager::ResetEntities() {
    for (auto& s : signatures) s.reset();
    activeFlags.reset();
    living.reset();
    availableEntities.clear();
    for (Entity e = 0; e < MaxEntities; ++e) availableEntities.push_back(e);
    livingEntityCount = 0;
}

Signature EntityManager::GetSignature(Entity entity) const { return Valid(entity) ? signatures[entity] : Signature{}; }

void EntityManager::SetSignature(Entity entity, Signature signature) {
    if (Valid(entity)) signatures[entity] = signature;
}

bool EntityManager::IsActive(Entity entity) const { return Valid(entity) && activeFlags.test(entity); }

void EntityManager::SetActive(Entity entity, bool active) {
    if (Valid(entity)) activeFlags.set(entity, active);
}

void EntityManager::EntitiesWith(Signature required, std::vector<Entity>& out) const {
    out.clear();
    const std::uint32_t wanted = required.value();
    const Entity end = livingEntityCount < MaxEntities ? livingEntityCount : MaxEntities;
    for (Entity entity = 0; entity < end; ++entity)
        if ((signatures[entity].value() & wanted) == wanted) out.push_back(entity);
}

void EntityManager::SetLayer(Entity entity, std::uint8_t layer) {
    if (Valid(entity)) layers[entity] = layer;
}

} // namespace vesk
