#pragma once
// The engine functions C# scripts call through ScriptCore.InternalCalls.
// Registered once with Mono when the runtime starts, before any assembly is loaded.

void RegisterInternalCalls();
