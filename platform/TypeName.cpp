/*
 * Starts from the raw type name, demangles it when built with a GNU-compatible compiler, then
 * strips a leading "struct " or "class " and after that a leading engine namespace.
 */
#include "platform/TypeName.h"

#include <cstdlib>
#include <memory>
#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace vesk {

std::string ReadableTypeName(const std::type_info& type) {
    std::string name = type.name();
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle returns a buffer made with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // When demangling fails the raw name stays.
    if (status == 0 && demangled) name = demangled.get();
#endif
    for (const char* prefix : {"struct ", "class "}) {
        const std::string p = prefix;
        if (name.rfind(p, 0) == 0) name.erase(0, p.size());
    }
    // Engine types are named as the game maker knows them, without the engine's namespace.
    const std::string engineNamespace = "vesk::";
    if (name.rfind(engineNamespace, 0) == 0) name.erase(0, engineNamespace.size());
    return name;
}

} // namespace vesk
