// A component with a script API added from outside the engine, the way docs/engine/README.md shows:
// a record, its table, its calls, and the registrations. Loaded from a scene file by the real loader
// and read and written by a script in the real runtime.
#include "tests/scripting_api/ScriptApiFixture.h"

#include <string>
#include <vector>

#include <mono/metadata/loader.h>

#include "physics/LayerTable.h"
#include "platform/Log.h"
#include "scene/ComponentTable.h"
#include "scene/SceneLoader.h"
#include "scripting/InternalCallSupport.h"
#include "scripting/InternalCalls.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

// The record.
struct Health {
    float current = 100;
    float max = 100;
};

// Its table: the file keys, the members they fill, and the script properties with their calls.
constexpr Field<Health> HealthFields[] = {
    {"current",
     FieldKind::Float,
     &Health::current,
     nullptr,
     {"Current", "float", "Health_GetCurrent", "Health_SetCurrent"}},
    {"max", FieldKind::Float, &Health::max, nullptr, {"Max", "float", "Health_GetMax", "Health_SetMax"}},
};
constexpr ComponentTable<Health> HealthTable{
    .name = "Health", .fields = HealthFields, .scriptType = "Probes.Health"};

// Its calls.
Health* HealthOf(Entity entity) {
    Coordinator* coordinator = SceneCoordinator();
    return coordinator ? coordinator->Find<Health>(entity) : nullptr;
}
float Health_GetCurrent(Entity entity) {
    return HealthOf(entity) ? HealthOf(entity)->current : 0.0f;
}
void Health_SetCurrent(Entity entity, float current) {
    if (Health* health = HealthOf(entity)) health->current = current;
}
float Health_GetMax(Entity entity) {
    return HealthOf(entity) ? HealthOf(entity)->max : 0.0f;
}
void Health_SetMax(Entity entity, float max) {
    if (Health* health = HealthOf(entity)) health->max = max;
}

// The registrations, once per process (one runtime per process: see the environment).
void RegisterHealth(Coordinator& coordinator) {
    coordinator.RegisterComponent<Health>();
    static const bool added = [] {
        AddComponentDescription(Describe<HealthTable>());
        mono_add_internal_call("Probes.HealthCalls::Health_GetCurrent",
                               reinterpret_cast<const void*>(&Health_GetCurrent));
        mono_add_internal_call("Probes.HealthCalls::Health_SetCurrent",
                               reinterpret_cast<const void*>(&Health_SetCurrent));
        mono_add_internal_call("Probes.HealthCalls::Health_GetMax",
                               reinterpret_cast<const void*>(&Health_GetMax));
        mono_add_internal_call("Probes.HealthCalls::Health_SetMax",
                               reinterpret_cast<const void*>(&Health_SetMax));
        RegisterComponentTypes(ScriptHost::GetCoreImage(), ScriptHost::GetGameImage());
        return true;
    }();
    (void)added;
}

// The log's lines while `run` runs.
template <typename Run> std::vector<std::string> LinesLogged(Run&& run) {
    std::vector<std::string> lines;
    const LogSinkFunction previous = SetLogSink([&](const LogLine& line) { lines.emplace_back(line.text); });
    run();
    SetLogSink(previous);
    return lines;
}

constexpr const char* HealthScene = R"({"Entities": [
    {"Active": true, "Components": {"Name": {"name": "Hero"}, "Health": {"current": 30, "max": 80},
                                    "ScriptComponent": {"className": "Probes.HealthProbe"}}},
    {"Active": true, "Components": {"Name": {"name": "Hurt"}, "Health": {"current": "full", "maxx": 5}}},
    {"Active": true, "Components": {"Name": {"name": "Plain"}}}
]})";

} // namespace

TEST_F(ScriptApiTest, ATestComponentLoadsFromASceneAndScriptsReadAndWriteIt) {
    RegisterHealth(World());
    std::string text = HealthScene;
    const std::vector<std::string> lines =
        LinesLogged([&] { LoadSceneText(text, "health.scene", RunningStore()); });

    // Read as its table says, with the loader's messages for a wrong kind and an unknown key.
    const Entity hero = 0, hurt = 1, plain = 2;
    ASSERT_NE(World().Find<Health>(hero), nullptr);
    EXPECT_EQ(World().Find<Health>(hero)->current, 30.0f);
    EXPECT_EQ(World().Find<Health>(hero)->max, 80.0f);
    ASSERT_NE(World().Find<Health>(hurt), nullptr);
    EXPECT_EQ(World().Find<Health>(hurt)->current, 0.0f);
    EXPECT_EQ(World().Find<Health>(hurt)->max, 0.0f);
    EXPECT_EQ(World().Find<Health>(plain), nullptr);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "[SceneLoader] error: health.scene, entity 1 \"Hurt\", Health: Field is not a float: current "
            "(expected a number, found a string); it keeps its default",
            "[SceneLoader] warning: health.scene, entity 1 \"Hurt\", Health: key \"maxx\" is unknown and "
            "ignored; did you mean \"max\"?"}));

    // Read and written from C#.
    StartScripts();
    SetField<float>(hero, "damage", 12.5f);
    Init(hero);
    EXPECT_TRUE(Field<bool>(hero, "hasHealth"));
    EXPECT_EQ(Field<float>(hero, "seenCurrent"), 30.0f);
    EXPECT_EQ(Field<float>(hero, "seenMax"), 80.0f);
    EXPECT_EQ(World().Find<Health>(hero)->current, 17.5f);
    Update(hero);
    EXPECT_EQ(World().Find<Health>(hero)->max, 100.0f);
    EXPECT_EQ(World().Find<Health>(hero)->current, 100.0f);
}
