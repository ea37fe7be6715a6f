#pragma once
#include <string>
#include <typeinfo>

namespace vesk {

// The compiler-reported name of a type, demangled, with a leading "struct " or "class " removed.
std::string ReadableTypeName(const std::type_info& type);

template <typename T> const std::string& TypeNameOf() {
    static const std::string name = ReadableTypeName(typeid(T));
    return name;
}

} // namespace vesk
