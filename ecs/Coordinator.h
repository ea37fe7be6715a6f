#pragma once
// The one entity-component facade: entities, components, flags, layers and the systems' entity sets.
// The records and the systems are registered by the game, which also owns the systems.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/ComponentManager.h"
#include "ecs/Components.h"
#include "ecs/EntityManager.h"
#include "ecs/SystemManager.h"
#include "ecs/UuidTable.h"

namespace vesk {

class Coordinator {
public:
    Coordinator();
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // Gives record type T the next component type id; the order of these calls is the ids' order.
    // A second call for a type does nothing (a test registers its own record beside the engine's).
    template <typename T> void RegisterComponent() {
        if (!componentManager->IsRegistered<T>()) componentManager->RegisterComponentType<T>();
    }

    // A new entity with a default Name and a Transform with a fresh uuid; NoEntity when every id is taken.
    Entity CreateEntity();

    // Building an entity in one go (the scene loader): BeginEntity gives a new id without
    // components, Attach stores records and marks them in the entity's signature, and the systems
    // see the finished signature once, at FinishEntity. Attach returns the entity's record (the
    // first one stays), or null.
    Entity BeginEntity() { return entityManager->CreateEntity(); }
    template <typename T> std::remove_cvref_t<T>* Attach(Entity entity, T&& record) {
        using Record = std::remove_cvref_t<T>;
        if (entity >= entityManager->Limit()) return nullptr;
        Record* stored = componentManager->AddComponent<Record>(entity, std::forward<T>(record));
        if (stored) MarkComponent(entity, componentManager->GetComponentType<Record>());
        return stored;
    }
    void FinishEntity(Entity entity);
    // Destroys the entity at once: its components go, its id is free. Its parent's list of
    // children and whatever other layers hold for it are the caller's to settle.
    void DestroyEntity(Entity entity);

    // Run-time destruction. The entity and its descendants are alive no more from this call on
    // (IsAlive false, their components read as absent through Find, TryGetComponent and
    // HasComponent), and wait in the destruction list, parents before their children, until the
    // game destroys them at a safe point of the frame. False when the entity is not alive.
    bool RequestDestroy(Entity entity);
    // The entities waiting for destruction, in request order; emptied by TakeDestroyRequests.
    const std::vector<Entity>& DestroyRequests() const { return destroyRequests; }
    void TakeDestroyRequests(std::vector<Entity>& out) {
        out.clear();
        out.swap(destroyRequests);
    }
    bool IsAlive(Entity entity) const { return entityManager->IsAlive(entity); }
    // Waiting for destruction (see RequestDestroy).
    bool IsDying(Entity entity) const { return Dying(entity); }
    // Odd while the id lives; see EntityManager::Generation.
    std::uint32_t Generation(Entity entity) const { return entityManager->Generation(entity); }
    // A new frame: ids destroyed before it may be handed out again.
    void BeginFrame() { entityManager->BeginFrame(); }
    void SetEntityLimit(Entity limit) { entityManager->SetLimit(limit); }
    Entity EntityLimit() const { return entityManager->Limit(); }
    // One past the highest id in use since the last reset (the length arrays indexed by id need).
    Entity IdBound() const { return entityManager->IdBound(); }
    // The living ids, ascending.
    const std::vector<Entity>& LivingIds() const { return entityManager->LivingIds(); }
    // Storage back to its initial state (layers kept), the transform identities emptied;
    // registrations and systems survive.
    void ResetAll();

    template <typename T> void AddComponent(Entity entity, const T& component) {
        if (entity >= entityManager->Limit()) return;
        componentManager->AddComponent<T>(entity, component);
        UpdateSignature(entity, componentManager->GetComponentType<T>(), true);
    }
    // From an rvalue the record itself is stored: no string or list is copied.
    template <typename T>
        requires(!std::is_lvalue_reference_v<T>)
    void AddComponent(Entity entity, T&& component) {
        if (entity >= entityManager->Limit()) return;
        componentManager->AddComponent<T>(entity, std::move(component));
        UpdateSignature(entity, componentManager->GetComponentType<T>(), true);
    }
    template <typename T> void RemoveComponent(Entity entity) {
        if (entity >= entityManager->Limit()) return;
        componentManager->RemoveComponent<T>(entity);
        UpdateSignature(entity, componentManager->GetComponentType<T>(), false);
    }
    template <typename T> T& GetComponent(Entity entity) { return componentManager->GetComponent<T>(entity); }
    template <typename T> typename ComponentArray<T>::Lookup TryGetComponent(Entity entity) {
        if (Dying(entity)) return {nullptr, false};
        return componentManager->TryGetComponent<T>(entity);
    }
    // Pointer to the entity's record, or null.
    template <typename T> T* Find(Entity entity) {
        return Dying(entity) ? nullptr : componentManager->TryGetComponent<T>(entity).component;
    }
    template <typename T> bool HasComponent(Entity entity) {
        return !Dying(entity) && componentManager->HasComponent<T>(entity);
    }
    template <typename T> ComponentType GetComponentType() const { return componentManager->GetComponentType<T>(); }
    template <typename T> ComponentArray<T>* GetComponentArray() { return componentManager->GetComponentArray<T>(); }

    bool IsActive(Entity entity) const { return entityManager->IsActive(entity); }
    void SetActive(Entity entity, bool active) { entityManager->SetActive(entity, active); }
    std::uint8_t GetLayer(Entity entity) const { return entityManager->GetLayer(entity); }
    void SetLayer(Entity entity, std::uint8_t layer) { entityManager->SetLayer(entity, layer); }
    Signature GetSignature(Entity entity) const { return entityManager->GetSignature(entity); }
    std::uint32_t GetLivingEntityCount() const { return entityManager->GetLivingEntityCount(); }
    // A copy of the entity pool.
    EntityManager Snapshot() const { return *entityManager; }
    // What a walk over all entities needs: the living ids whose signature holds `required`,
    // ascending, into `out` (its storage is reused from call to call).
    void EntitiesWith(Signature required, std::vector<Entity>& out) const { entityManager->EntitiesWith(required, out); }
    std::size_t SystemCount() const { return systemManager->SystemCount(); }

    // Makes system S from `args` (once) and keeps its entity set to the entities whose signature holds
    // every component of `signature`.
    template <typename S, typename... Args> std::shared_ptr<S> RegisterSystem(Signature signature, Args&&... args) {
        auto system = systemManager->RegisterSystem<S>(std::forward<Args>(args)...);
        systemManager->SetSystemSignature<S>(signature);
        return system;
    }
    template <typename... Ts> Signature SignatureOf() const {
        Signature s;
        (s.set(componentManager->GetComponentType<Ts>()), ...);
        return s;
    }

    // Transform uuid -> entity, filled by every scene load, emptied with the storage by ResetAll;
    // read by the transform start-up to link parents.
    UuidTable transformIdentities;

private:
    bool Dying(Entity entity) const { return !destroyRequests.empty() && entityManager->IsDying(entity); }
    void UpdateSignature(Entity entity, ComponentType type, bool present);
    // Sets the type's bit in the entity's signature without telling the systems.
    void MarkComponent(Entity entity, ComponentType type);

    std::unique_ptr<EntityManager> entityManager;
    std::unique_ptr<ComponentManager> componentManager;
    std::unique_ptr<SystemManager> systemManager;
    std::vector<Entity> destroyRequests;
};

} // namespace vesk
