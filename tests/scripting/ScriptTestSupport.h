#pragma once
// Shared set-up of the script host tests: a game folder with the compiled assemblies, the trace
// lines the test scripts write, and the scene's script calls in the order the scene makes them.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/GameFolder.h"

namespace vesk {
class Coordinator;
}
using vesk::Coordinator;

// A game folder whose bin/ is the working directory while the object lives, holding
// "../Assets/Scripts/ScriptCore.dll" and "../SandBoxProject/Assets/Scripts/SandBox.dll" as asked.
class ScriptGameFolder {
public:
    explicit ScriptGameFolder(bool withCore = true, bool withGame = true);
    ~ScriptGameFolder();
    ScriptGameFolder(const ScriptGameFolder&) = delete;
    ScriptGameFolder& operator=(const ScriptGameFolder&) = delete;

    const GameFolder& Folder() const { return folder; }

private:
    GameFolder folder;
    std::filesystem::path previousDirectory;
};

inline const char* CoreLibRelative = "Assets/Scripts/ScriptCore.dll";
inline const char* GameLibRelative = "SandBoxProject/Assets/Scripts/SandBox.dll";

// Lines the scripts wrote through Probe.Trace.Write, in order.
std::vector<std::string>& TraceLines();
// Registers Probe.Trace::Write; after the runtime started, before the first script runs.
void RegisterTraceCall();

// Scene start: BeginScene, CreateAllInstances, CreateInstanceIfMissing and CallInit for every
// scripted entity, ascending.
void StartSceneScripts(Coordinator& coordinator);
// One scene update's script part: CallUpdate for every scripted entity, ascending.
void UpdateSceneScripts(Coordinator& coordinator, float seconds);

// The index of the first trace line starting with `prefix`, or -1.
int FindTrace(const std::string& prefix);
