/*
 * Gives each registered component type a numeric id and a ComponentArray, and passes entity
 * operations on to that array. Typed calls find the array by a per-type index instead of a name
 * lookup, while whole-entity calls go through the map of base-class pointers. A type has to be
 * registered before use; otherwise calls that need its id or array log an error and return a
 * fallback.
 */
#pragma once
// Registry of component types: type-name text -> type id and packed array.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

#include "ecs/ComponentArray.h"
#include "ecs/Types.h"
#include "platform/Log.h"
#include "platform/TypeName.h"

namespace vesk {

namespace ecs_detail {
// A dense process-wide index per C++ type, used to find a type's array without hashing its name.
inline std::size_t NextTypeSlot() {
    // The counter is shared by all managers in the process, so the slots one manager uses may have
    // gaps.
    static std::size_t next = 0;
    return next++;
}
template <typename T> std::size_t TypeSlot() {
    // Each T has its own static, numbered on first use and fixed from then on.
    static const std::size_t slot = NextTypeSlot();
    return slot;
}
} // namespace ecs_detail

class ComponentManager {
public:
    template <typename T> void RegisterComponentType() {
        const std::string& name = TypeNameOf<T>();
        auto array = std::make_shared<ComponentArray<T>>();
        componentTypes[name] = nextComponentType;
        componentArrays[name] = array;
        const std::size_t slot = ecs_detail::TypeSlot<T>();
        // Slots skipped by the resize belong to types this manager hasn't registered, and the null
        // and kUnregistered fillers mark them so.
        if (fastArrays.size() <= slot) {
            fastArrays.resize(slot + 1, nullptr);
            fastTypes.resize(slot + 1, kUnregistered);
        }
        fastArrays[slot] = array.get();
        // Ids follow registration order from 0, so two managers agree on them only if they
        // register the same types in the same order.
        fastTypes[slot] = nextComponentType;
        ++nextComponentType;
    }

    // The type's id. An unregistered type is reported and yields 255, which no signature accepts.
    template <typename T> ComponentType GetComponentType() const {
        const std::size_t slot = ecs_detail::TypeSlot<T>();
        if (slot < fastTypes.size() && fastTypes[slot] != kUnregistered)
            return static_cast<ComponentType>(fastTypes[slot]);
        Log(LogLevel::Error, "ComponentManager", "Component type not registered: ", TypeNameOf<T>());
        return 255;
    }

    template <typename T> bool IsRegistered() const {
        const std::size_t slot = ecs_detail::TypeSlot<T>();
        return slot < fastArrays.size() && fastArrays[slot] != nullptr;
    }

    // The entity's record afterwards (the first one stays), or null for an unregistered type.
    template <typename T> T* AddComponent(Entity entity, const T& component) {
        auto* array = GetComponentArray<T>();
        return array ? array->InsertData(entity, component) : nullptr;
    }
    // Without the constraint, a non-const lvalue would bind here with T deduced as a reference and
    // be moved from. It goes to the copying overload instead.
    template <typename T>
        requires(!std::is_lvalue_reference_v<T>)
    T* AddComponent(Entity entity, T&& component) {
        auto* array = GetComponentArray<T>();
        return array ? array->InsertData(entity, std::move(component)) : nullptr;
    }
    template <typename T> void RemoveComponent(Entity entity) {
        if (auto* array = GetComponentArray<T>()) array->RemoveData(entity);
    }
    template <typename T> T& GetComponent(Entity entity) {
        if (auto* array = GetComponentArray<T>()) return array->GetData(entity);
        // One fallback per type, reset on each call, so writes to it don't survive the next failed
        // lookup.
        static T unregistered{};
        unregistered = T{};
        return unregistered;
    }
    template <typename T> typename ComponentArray<T>::Lookup TryGetComponent(Entity entity) {
        if (auto* array = GetComponentArray<T>()) return array->TryGetData(entity);
        return {nullptr, false};
    }
    template <typename T> bool HasComponent(Entity entity) {
        auto* array = GetComponentArray<T>();
        return array && array->HasData(entity);
    }

    void EntityDestroyed(Entity entity) {
        // Arrays without a record for the entity ignore the call, so no signature is needed here.
        for (auto& [name, array] : componentArrays) array->EntityDestroyed(entity);
    }
    void ClearAll() {
        for (auto& [name, array] : componentArrays) array->Clear();
    }

    // The array of a registered type, or null (reported) for an unregistered one.
    template <typename T> ComponentArray<T>* GetComponentArray() const {
        // The downcast is valid because a slot belongs to exactly one T.
        const std::size_t slot = ecs_detail::TypeSlot<T>();
        if (slot < fastArrays.size() && fastArrays[slot] != nullptr)
            return static_cast<ComponentArray<T>*>(fastArrays[slot]);
        Log(LogLevel::Error, "ComponentManager", "Component type not registered: ", TypeNameOf<T>());
        return nullptr;
    }

    const std::unordered_map<std::string, ComponentType>& ComponentTypes() const { return componentTypes; }

private:
    static constexpr int kUnregistered = -1;

    std::unordered_map<std::string, ComponentType> componentTypes;
    std::unordered_map<std::string, std::shared_ptr<IComponentArray>> componentArrays;
    ComponentType nextComponentType = 0;
    // These pointers don't own; the shared pointers in componentArrays keep the arrays alive.
    std::vector<IComponentArray*> fastArrays;
    std::vector<int> fastTypes;
};

} // namespace vesk
