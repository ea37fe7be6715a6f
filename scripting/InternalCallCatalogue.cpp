// A stand-in for every call of the list, made from its C# declaration. A call whose engine function is
// not part of the build then says so once and returns "nothing" (zero, false, null, all bits set for
// ids) instead of ending the game, as an unresolved internal call does in Mono. The families' real
// functions are registered after the stand-ins and replace them.
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/Log.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

// OutBool: no result, but an out bool the stand-in clears, so the script never reads an old true.
enum class Result { Nothing, Bool, Int, Id, ForceId, Float, Double, Object, Text, OutBool };

// The stand-in's answer for a C# declaration; a result type it has no answer for does not compile.
constexpr Result StandInResult(std::string_view result, std::string_view parameters) {
    if (result == "void") {
        const bool entityAndOutBool =
            signature::ParametersAgree(parameters, std::array<std::string_view, 2>{"uint", "out bool"});
        return entityAndOutBool ? Result::OutBool : Result::Nothing;
    }
    if (result == "bool") return Result::Bool;
    if (result == "int") return Result::Int;
    if (result == "uint") return Result::Id;
    if (result == "ulong") return Result::ForceId;
    if (result == "float") return Result::Float;
    if (result == "double") return Result::Double;
    if (result == "object") return Result::Object;
    if (result == "IntPtr") return Result::Text;
    throw "a C# result type the stand-ins have no answer for";
}

struct CallEntry {
    const char* name;
    Result result;
};

#define VESK_CATALOGUE_ENTRY(name, kind, result, parameters) {#name, StandInResult(#result, #parameters)},
#define VESK_CATALOGUE_FAMILY(family, title) VESK_CALLS_##family(VESK_CATALOGUE_ENTRY)
constexpr CallEntry Catalogue[] = {VESK_CALL_FAMILIES(VESK_CATALOGUE_FAMILY)};
#undef VESK_CATALOGUE_FAMILY
#undef VESK_CATALOGUE_ENTRY
constexpr std::size_t CallCount = std::size(Catalogue);

// Mono keeps the last function registered under a name, so a name listed twice would quietly lose one.
constexpr bool NamesAreUnique() {
    for (std::size_t i = 0; i < CallCount; ++i)
        for (std::size_t j = i + 1; j < CallCount; ++j)
            if (std::string_view(Catalogue[i].name) == Catalogue[j].name) return false;
    return true;
}
static_assert(NamesAreUnique(), "the call list names a call twice");

template <std::size_t I> void SayUnavailable() {
    static bool said = false;
    if (said) return;
    said = true;
    Log(LogLevel::Warning, "Scripting", Catalogue[I].name,
        " has no engine function in this build; the script's call does nothing");
}

// The stand-in ignores its arguments (the caller cleans up), so one shape per result kind serves every call.
template <std::size_t I> auto StandIn() {
    SayUnavailable<I>();
    // Must be a compile-time constant, since the if constexpr chain below can't branch on a
    // run-time value.
    constexpr Result kind = Catalogue[I].result;
    // Only the branch for this row's kind is compiled, which lets auto settle on a single return
    // type. With plain ifs the differing return types would clash. For GetFPS, row 6, the kind is
    // Double and the function returns a double 0.0; for ChangeScene, row 0, the chain falls
    // through to the bare return and the function is void.
    if constexpr (kind == Result::Bool) return MonoBoolean{0};
    else if constexpr (kind == Result::Int) return std::int32_t{0};
    else if constexpr (kind == Result::Id) return NoEntityResult;
    else if constexpr (kind == Result::ForceId) return ~std::uint64_t{0};
    else if constexpr (kind == Result::Float) return 0.0f;
    else if constexpr (kind == Result::Double) return 0.0;
    else if constexpr (kind == Result::Object) return static_cast<MonoObject*>(nullptr);
    else if constexpr (kind == Result::Text) return "None";
    else return;
}

// Unlike StandIn this one needs a real parameter list, because it has to find the pointer it
// clears. The unnamed Entity is unused and only puts out in second place.
// VideoPlayerComponent_GetIsPlaying is the one row of this kind; another OutBool row would need
// the same two parameters in the same order.
template <std::size_t I> void StandInWithOutBool(Entity, MonoBoolean* out) {
    SayUnavailable<I>();
    // With a null pointer there is nothing to clear, and the call ends after the warning.
    if (out) *out = 0;
}

template <std::size_t I> const void* StandInFunction() {
    if constexpr (Catalogue[I].result == Result::OutBool) return reinterpret_cast<const void*>(&StandInWithOutBool<I>);
    else return reinterpret_cast<const void*>(&StandIn<I>);
}

template <std::size_t... I> void RegisterStandIns(std::index_sequence<I...>) {
    (AddInternalCall(Catalogue[I].name, StandInFunction<I>(), InternalCallRegistration::Kind::StandIn), ...);
}

} // namespace

void RegisterStandInCalls() { RegisterStandIns(std::make_index_sequence<CallCount>{}); }

} // namespace vesk
