#pragma once
// The process-wide table of states that can be made by name (what scripts add to their machines).
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "statemachine/State.h"

namespace vesk {

template <typename Owner> class StateFactory {
public:
    using Creator = std::function<std::shared_ptr<State<Owner>>()>;

    // A creator making a new T each time; a later registration under the same name replaces it.
    template <typename T, typename... Args> static void RegisterState(const std::string& name, Args... arguments) {
        RegisterCreator(name, [arguments...] { return std::make_shared<T>(arguments...); });
    }
    static void RegisterCreator(const std::string& name, Creator creator) { Table()[name] = std::move(creator); }
    static void Unregister(const std::string& name) { Table().erase(name); }

    // The creator filed under `name`, or null.
    static const Creator* Find(const std::string& name) {
        auto found = Table().find(name);
        return found == Table().end() ? nullptr : &found->second;
    }

private:
    static std::unordered_map<std::string, Creator>& Table() {
        static std::unordered_map<std::string, Creator> table;
        return table;
    }
};

} // namespace vesk
