#pragma once
// The engine functions C# scripts call through ScriptCore.InternalCalls, declared in
// scripting/InternalCallList.h.
#include <cstdint>
#include <span>

typedef struct _MonoImage MonoImage;

namespace vesk {

// Registers every native call with Mono. Once, when the runtime starts, before any assembly is loaded.
void RegisterInternalCalls();

// Rebuilds the table Entity_HasComponent consults from the script types of the component tables
// ("ScriptCore.Transform" and the others; a type with a namespace from the game's assembly). After
// the assemblies are loaded, and after every reload.
void RegisterComponentTypes(MonoImage* coreImage, MonoImage* gameImage = nullptr);

// One registration with the runtime. RegisterInternalCalls makes a stand-in for every call of the list
// first, then the family's own function replaces it.
struct InternalCallRegistration {
    enum class Kind : std::uint8_t { StandIn, Plain, Quick };
    const char* name;
    const void* function;
    Kind kind;
};

// Every registration made so far, in order; what the checks of the call list against the runtime read.
std::span<const InternalCallRegistration> InternalCallRegistrations();

} // namespace vesk
