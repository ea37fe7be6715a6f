#include "ecs/Coordinator.h"

#include <stdexcept>

#include "platform/Log.h"
#include "platform/Memory.h"


namespace vesk {

Coordinator::Coordinator()
    : entityManager(std::make_unique<EntityManager>()), componentManager(std::make_unique<ComponentManager>()),
      systemManager(std::make_unique<SystemManager>()) {}

// The systems' sets go first, then the component and entity stores.
Coordinator::~Coordinator() {
    systemManager.reset();
    componentManager.reset();
    entityManager.reset();
}

Entity Coordinator::CreateEntity() {
    const Entity entity = BeginEntity();
    if (entity == NoEntity) return NoEntity;
    Attach(entity, Name{});
    Attach(entity, Transform{}); // its default uuid is a fresh draw, its parent NoEntity
    FinishEntity(entity);
    return entity;
}

void Coordinator::FinishEntity(Entity entity) {
    if (entity < entityManager->Limit()) systemManager->EntitySignatureChanged(entity, entityManager->GetSignature(entity));
}

void Coordinator::MarkComponent(Entity entity, ComponentType type) {
    Signature signature = entityManager->GetSignature(entity);
    try {
        signature.set(type);
    } catch (const std::out_of_range& e) {
        Log(LogLevel::Error, "Coordinator", "Component type ", int(type),
            " cannot enter a signature: ", e.what());
        return;
    }
    entityManager->SetSignature(entity, signature);
}

void Coordinator::DestroyEntity(Entity entity) {
    if (!entityManager->IsLiving(entity)) return;
    if (const Transform* t = componentManager->TryGetComponent<Transform>(entity).component)
        transformIdentities.erase(t->uuid, entity);
    entityManager->DestroyEntity(entity);
    componentManager->EntityDestroyed(entity);
    systemManager->EntityDestroyed(entity);
}

bool Coordinator::RequestDestroy(Entity entity) {
    if (!entityManager->IsAlive(entity)) return false;
    // Breadth first from the entity: parents come before their children.
    const std::size_t first = destroyRequests.size();
    entityManager->MarkDying(entity);
    destroyRequests.push_back(entity);
    for (std::size_t i = first; i < destroyRequests.size(); ++i) {
        const Transform* t = componentManager->TryGetComponent<Transform>(destroyRequests[i]).component;
        if (!t) continue;
        for (Entity child : t->children)
            if (entityManager->IsAlive(child)) {
                entityManager->MarkDying(child);
                destroyRequests.push_back(child);
            }
    }
    return true;
}

void Coordinator::ResetAll() {
    destroyRequests.clear();
    // Entries of the finished scene can only name entities that are gone; kept, they would pile up
    // with every scene whose transforms draw fresh uuids.
    transformIdentities.clear();
    entityManager->ResetEntities();
    componentManager->ClearAll();
    systemManager->ClearAllEntitySets();
    // The finished scene's records go back to the heap in one go, not bit by bit during the next load.
    SettleFreedMemory();
}

void Coordinator::UpdateSignature(Entity entity, ComponentType type, bool present) {
    Signature signature = entityManager->GetSignature(entity);
    try {
        signature.set(type, present);
    } catch (const std::out_of_range& e) {
        Log(LogLevel::Error, "Coordinator", "Component type ", int(type),
            " cannot enter a signature: ", e.what());
        return;
    }
    entityManager->SetSignature(entity, signature);
    systemManager->EntitySignatureChanged(entity, signature);
}

} // namespace vesk
