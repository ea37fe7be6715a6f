#pragma once
// Whether a C++ function can be the native side of a C# declaration from the call list: the same number
// of parameters, and each C++ type one the runtime passes for the C# form. Evaluated when a call is
// registered, so a declaration and its function that disagree do not compile.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <mono/metadata/object.h>

#include "platform/Math.h"

namespace vesk {

// The C# forms ("uint", "out Vector3", ...) a C++ parameter or result type stands for, separated by
// '|'. A type without forms is one no call may take: using it does not compile. A record exchanged
// whole adds its own forms beside its call family.
template <typename T> struct ManagedForms;
template <typename T> inline constexpr std::string_view ManagedFormsOf = ManagedForms<T>::forms;

#define VESK_MANAGED_FORMS(type, text)                                                                       \
    template <> struct ManagedForms<type> { static constexpr std::string_view forms = text; }

VESK_MANAGED_FORMS(void, "void");
VESK_MANAGED_FORMS(MonoBoolean, "bool");
VESK_MANAGED_FORMS(MonoBoolean*, "out bool|ref bool");
VESK_MANAGED_FORMS(const MonoBoolean*, "ref bool");
VESK_MANAGED_FORMS(std::int32_t, "int");
VESK_MANAGED_FORMS(std::uint32_t, "uint");
VESK_MANAGED_FORMS(std::uint64_t, "ulong");
VESK_MANAGED_FORMS(float, "float");
VESK_MANAGED_FORMS(float*, "out float|ref float");
VESK_MANAGED_FORMS(double, "double");
VESK_MANAGED_FORMS(vec2, "Vector2");
VESK_MANAGED_FORMS(vec2*, "out Vector2|ref Vector2");
VESK_MANAGED_FORMS(const vec2*, "ref Vector2");
VESK_MANAGED_FORMS(vec3*, "out Vector3|ref Vector3");
VESK_MANAGED_FORMS(const vec3*, "ref Vector3");
VESK_MANAGED_FORMS(MonoString*, "string");
VESK_MANAGED_FORMS(MonoObject*, "object");
VESK_MANAGED_FORMS(MonoReflectionType*, "Type");
VESK_MANAGED_FORMS(const char*, "IntPtr"); // a NUL-terminated 8-bit text

namespace signature {

constexpr std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// "out Vector3 translation" -> "out Vector3": the parameter's name is its last word.
constexpr std::string_view FormOf(std::string_view parameter) {
    parameter = Trim(parameter);
    const std::size_t space = parameter.rfind(' ');
    return space == std::string_view::npos ? std::string_view{} : Trim(parameter.substr(0, space));
}

constexpr bool IsOneOf(std::string_view form, std::string_view forms) {
    while (true) {
        const std::size_t bar = forms.find('|');
        if (forms.substr(0, bar) == form) return true;
        if (bar == std::string_view::npos) return false;
        forms.remove_prefix(bar + 1);
    }
}

// The parameters between the parentheses, split at commas; false when the text is no parameter list
// or holds another number of them than `forms`.
template <std::size_t Count>
constexpr bool ParametersAgree(std::string_view parameters,
                               const std::array<std::string_view, Count>& forms) {
    parameters = Trim(parameters);
    if (parameters.size() < 2 || parameters.front() != '(' || parameters.back() != ')') return false;
    parameters = Trim(parameters.substr(1, parameters.size() - 2));
    if (parameters.empty()) return Count == 0;
    std::size_t index = 0;
    while (true) {
        const std::size_t comma = parameters.find(',');
        if (index == Count || !IsOneOf(FormOf(parameters.substr(0, comma)), forms[index])) return false;
        ++index;
        if (comma == std::string_view::npos) return index == Count;
        parameters.remove_prefix(comma + 1);
    }
}

} // namespace signature

// Whether `function` can implement the C# declaration `result Name parameters`, for example "void"
// and "(uint entity, out Vector3 translation)".
template <typename Result, typename... Parameters>
constexpr bool DeclarationAgrees(Result (*)(Parameters...), std::string_view result,
                                 std::string_view parameters) {
    const std::array<std::string_view, sizeof...(Parameters)> forms{ManagedFormsOf<Parameters>...};
    return signature::IsOneOf(signature::Trim(result), ManagedFormsOf<Result>) &&
           signature::ParametersAgree(parameters, forms);
}

} // namespace vesk
