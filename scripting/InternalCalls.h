#pragma once
// The engine functions C# scripts call through ScriptCore.InternalCalls.

typedef struct _MonoImage MonoImage;

namespace vesk {

// Registers every native call with Mono. Once, when the runtime starts, before any assembly is loaded.
void RegisterInternalCalls();

// Rebuilds the table Entity_HasComponent consults from the component types of the core assembly
// ("ScriptCore.Transform" and the others). After the core assembly is loaded, and after every reload.
void RegisterComponentTypes(MonoImage* coreImage);

} // namespace vesk
