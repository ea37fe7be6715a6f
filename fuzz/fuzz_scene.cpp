// The scene loader over any text, into one storage reset between runs. Transforms without an id get
// the same random ones for the same input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assets/AssetManager.h"
#include "ecs/Coordinator.h"
#include "ecs/Uuid.h"
#include "scene/EngineRecords.h"
#include "fuzz/FuzzQuiet.h"
#include "physics/LayerTable.h"
#include "scene/SceneLoader.h"
#include "scene/ScriptFieldTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vesk::SilenceStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vesk::Coordinator coordinator;
    static const bool registered = (vesk::RegisterEngineRecords(coordinator), true);
    (void)registered;
    static vesk::LayerTable layers;
    static vesk::StoredFieldValues fieldValues;
    static const vesk::AssetRegistry assets;
    vesk::SeedTransformUuids(1);
    coordinator.ResetAll();
    coordinator.transformIdentities.clear();
    fieldValues.clear();
    std::string text(reinterpret_cast<const char*>(data), size);
    vesk::LoadSceneText(text, "fuzz.scene", {coordinator, layers, fieldValues, assets});
    return 0;
}
