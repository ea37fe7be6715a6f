/*
 * Builds a temporary game directory with the managed assemblies, makes its bin folder the working
 * directory, and drives ScriptHost through scene start and update. Lines written by managed code
 * cross an internal call into one process-wide vector, which the tests compare, search and clear.
 */
#include "tests/scripting/ScriptTestSupport.h"

#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include "ecs/Coordinator.h"
#include "scripting/ScriptHost.h"

using namespace vesk;

namespace fs = std::filesystem;

ScriptGameFolder::ScriptGameFolder(bool withCore, bool withGame) : previousDirectory(fs::current_path()) {
    if (withCore) {
        fs::create_directories((folder.Root() / CoreLibRelative).parent_path());
        fs::copy_file(VESK_TEST_SCRIPTCORE_DLL, folder.Root() / CoreLibRelative);
    }
    if (withGame) {
        fs::create_directories((folder.Root() / GameLibRelative).parent_path());
        fs::copy_file(VESK_TEST_SANDBOX_DLL, folder.Root() / GameLibRelative);
    }
    fs::current_path(folder.Bin());
}

ScriptGameFolder::~ScriptGameFolder() {
    std::error_code error;
    // The body runs before the members are destroyed, so the process leaves bin before the folder
    // object goes. The error_code overload reports failure without throwing from a destructor.
    fs::current_path(previousDirectory, error);
}

std::vector<std::string>& TraceLines() {
    static std::vector<std::string> lines;
    return lines;
}

namespace {
void TraceWrite(MonoString* line) {
    char* text = mono_string_to_utf8(line);
    TraceLines().emplace_back(text ? text : "");
    // Mono allocates the converted text for the caller, so it is freed once copied.
    mono_free(text);
}
}  // namespace

void RegisterTraceCall() { mono_add_internal_call("Probe.Trace::Write", reinterpret_cast<const void*>(&TraceWrite)); }

void StartSceneScripts(Coordinator& coordinator) {
    ScriptHost::BeginScene(&coordinator, nullptr);
    ScriptHost::CreateAllInstances();
    // The count bounds the ids visited: with two living entities, only ids 0 and 1 are tried.
    const std::uint32_t living = coordinator.GetLivingEntityCount();
    for (Entity entity = 0; entity < living; ++entity)
        if (coordinator.HasComponent<ScriptComponent>(entity)) ScriptHost::CreateInstanceIfMissing(entity);
    for (Entity entity = 0; entity < living; ++entity)
        if (coordinator.HasComponent<ScriptComponent>(entity)) ScriptHost::CallInit(entity);
}

void UpdateSceneScripts(Coordinator& coordinator, float seconds) {
    std::vector<Entity> scripted;
    coordinator.EntitiesWith(coordinator.SignatureOf<ScriptComponent>(), scripted);
    const bool sceneChanged = false;
    ScriptHost::CallUpdates(scripted, seconds, sceneChanged);
}

int FindTrace(const std::string& prefix) {
    const auto& lines = TraceLines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}
