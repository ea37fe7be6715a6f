// The test-only Health component (HealthComponent.h), added the way docs/engine/README.md shows:
// loaded from a scene file by the real loader, and read and written by a script in the real runtime
// through the calls the engine made from its table.
#include "tests/scripting_api/ScriptApiFixture.h"

#include <string>
#include <vector>

#include <mono/metadata/loader.h>

#include "physics/LayerTable.h"
#include "platform/Log.h"
#include "scene/ComponentTable.h"
#include "scene/SceneLoader.h"
#include "scripting/InternalCallSupport.h"
#include "scripting/MemberCalls.h"
#include "tests/scripting_api/HealthComponent.h"
#include "scripting/InternalCalls.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

using probes::Health;
using probes::HealthTable;

// The registrations, once per process (one runtime per process: see the environment).
void RegisterHealth(Coordinator& coordinator) {
    coordinator.RegisterComponent<Health>();
    static const bool added = [] {
        AddComponentDescription(Describe<HealthTable>());
        // The calls its properties name, made from the members, in the game assembly's class.
        RegisterMemberCalls<HealthTable>("Probes.HealthCalls");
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
    {"Active": true, "Components": {"Name": {"name": "Hero"}, "Health": {"current": 30, "max": 80, "shielded": true},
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
    EXPECT_TRUE(Field<bool>(hero, "seenShielded"));
    EXPECT_EQ(World().Find<Health>(hero)->current, 17.5f);
    EXPECT_FALSE(World().Find<Health>(hero)->shielded);
    const std::vector<std::string> refused = LinesLogged([&] { Update(hero); });
    EXPECT_EQ(World().Find<Health>(hero)->max, 100.0f);
    EXPECT_EQ(World().Find<Health>(hero)->current, 100.0f);
    EXPECT_EQ(refused,
              (std::vector<std::string>{"[Scripting] warning: Health_SetCurrent: entity 0: the current NaN "
                                        "is not a finite number; the call changes nothing"}));
}
