/*
 * Holds one entry per system type and updates the systems' entity sets as signatures are reported.
 * Either the system or its signature may arrive first, and an entry takes entities only once it
 * has both. Registering does not look back at existing entities: they join when their signature is
 * next reported. A change made to a set here also raises that system's entityChanges.
 */
#pragma once
// Keeps each system's entity set in step with entity signatures.
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "ecs/System.h"
#include "ecs/Types.h"

namespace vesk {

class SystemManager {
public:
    // Creates the system once from `args`; a second registration returns the existing object.
    template <typename S, typename... Args> std::shared_ptr<S> RegisterSystem(Args&&... args) {
        Entry* e = Find(typeid(S));
        if (e && e->system) return std::static_pointer_cast<S>(e->system);
        auto system = std::make_shared<S>(std::forward<Args>(args)...);
        if (e) {
            // The signature came first and made this entry; filling it in keeps that signature.
            e->system = system;
            return system;
        }
        entries.push_back({std::type_index(typeid(S)), Signature{}, false, system});
        return system;
    }

    // Stores the signature once; an existing one is not replaced.
    template <typename S> void SetSystemSignature(Signature signature) {
        Entry* e = Find(typeid(S));
        if (!e) {
            entries.push_back({std::type_index(typeid(S)), signature, true, nullptr});
            return;
        }
        if (!e->hasSignature) {
            e->signature = signature;
            e->hasSignature = true;
        }
    }

    void EntityDestroyed(Entity entity) {
        for (auto& e : entries) Leave(e, entity);
    }

    void EntitySignatureChanged(Entity entity, Signature signature) {
        for (auto& e : entries) {
            if (!e.system || !e.hasSignature) continue;
            // Extra components do not matter, and a system with an empty signature takes every
            // entity reported here.
            if ((signature & e.signature) == e.signature)
                Join(e, entity);
            else
                Leave(e, entity);
        }
    }

    void ClearAllEntitySets() {
        for (auto& e : entries) {
            if (e.system) {
                e.system->entities.clear();
                ++e.system->entityChanges;
            }
        }
    }

    std::size_t SystemCount() const {
        std::size_t n = 0;
        for (const auto& e : entries) n += e.system != nullptr;
        return n;
    }

private:
    struct Entry {
        std::type_index type;
        Signature signature;
        bool hasSignature;
        std::shared_ptr<System> system;
    };
    static void Join(Entry& e, Entity entity) {
        // insert returns false for an entity already in the set, so a repeated report does not
        // raise the counter and make systems refresh an unchanged copy.
        if (e.system && e.system->entities.insert(entity)) ++e.system->entityChanges;
    }
    static void Leave(Entry& e, Entity entity) {
        if (e.system && e.system->entities.erase(entity)) ++e.system->entityChanges;
    }
    // The result points into entries, so a later push_back may invalidate it.
    Entry* Find(const std::type_info& type) {
        for (auto& e : entries)
            if (e.type == std::type_index(type)) return &e;
        return nullptr;
    }
    std::vector<Entry> entries;
};

} // namespace vesk
