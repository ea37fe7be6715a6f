// Starting the script runtime with missing or broken assemblies. Mono starts once per process, so
// every case runs in a child process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ecs/Coordinator.h"
#include "scripting/ScriptHost.h"
#include "tests/scripting/ScriptTestSupport.h"
#include "tests/support/RunningGame.h"

using namespace vesk;

namespace {

class ScriptStartupTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The child ends with std::exit, which skips the folder's destructor: remove the folder first.
[[noreturn]] void ExitRemoving(const ScriptGameFolder& folder, int status) {
    std::error_code ignored;
    std::filesystem::remove_all(folder.Folder().Root(), ignored);
    std::exit(status);
}

// Starts with what the folder holds, then runs a scene with a scripted entity; exits 0 when the game
// went on without scripts.
[[noreturn]] void StartAndRunWithoutScripts(const ScriptGameFolder& folder) {
    ScriptHost::StartRuntime();
    Coordinator& coordinator = RunningGame().coordinator;
    const Entity entity = coordinator.CreateEntity();
    coordinator.AddComponent(entity, ScriptComponent{"Tests.Lifecycle"});
    StartSceneScripts(coordinator);
    UpdateSceneScripts(coordinator, 0.1f);
    const bool withoutScripts = ScriptHost::ClassCount() == 0 && ScriptHost::InstanceCount() == 0;
    ScriptHost::EndScene();
    ScriptHost::StopRuntime();
    ExitRemoving(folder, withoutScripts ? 0 : 1);
}

TEST_F(ScriptStartupTest, MissingGameAssemblyIsReportedWithItsPath) {
    EXPECT_EXIT(
        {
            ScriptGameFolder folder(/*withCore=*/true, /*withGame=*/false);
            StartAndRunWithoutScripts(folder);
        },
        testing::ExitedWithCode(0),
        "\\[ScriptHost\\] error: Could not open assembly \\.\\./SandBoxProject/Assets/Scripts/SandBox\\.dll \\(/.*/SandBoxProject/Assets/Scripts/SandBox\\.dll\\)");
}

TEST_F(ScriptStartupTest, MissingCoreAssemblyIsReportedWithItsPath) {
    EXPECT_EXIT(
        {
            ScriptGameFolder folder(/*withCore=*/false, /*withGame=*/true);
            StartAndRunWithoutScripts(folder);
        },
        testing::ExitedWithCode(0), "Could not open assembly \\.\\./Assets/Scripts/ScriptCore\\.dll");
}

TEST_F(ScriptStartupTest, BrokenAssemblyFilesAreReportedAsSuch) {
    EXPECT_EXIT(
        {
            ScriptGameFolder folder;
            folder.Folder().Write(CoreLibRelative, "MZ this is not an assembly");
            StartAndRunWithoutScripts(folder);
        },
        testing::ExitedWithCode(0), "Not a valid assembly: \\.\\./Assets/Scripts/ScriptCore\\.dll");
    EXPECT_EXIT(
        {
            ScriptGameFolder folder;
            folder.Folder().Write(GameLibRelative, "");
            StartAndRunWithoutScripts(folder);
        },
        testing::ExitedWithCode(0), "Assembly file is empty: \\.\\./SandBoxProject/Assets/Scripts/SandBox\\.dll");
    EXPECT_EXIT(
        {
            ScriptGameFolder folder(/*withCore=*/true, /*withGame=*/false);
            std::filesystem::create_directories(folder.Folder().Root() / GameLibRelative);
            StartAndRunWithoutScripts(folder);
        },
        testing::ExitedWithCode(0), "Could not open assembly \\.\\./SandBoxProject/Assets/Scripts/SandBox\\.dll");
}

TEST_F(ScriptStartupTest, RuntimeDoesNotStartTwice) {
    EXPECT_EXIT(
        {
            ScriptGameFolder folder;
            ScriptHost::StartRuntime();
            ScriptHost::StartRuntime();  // already running: nothing happens
            const bool running = ScriptHost::IsRunning() && ScriptHost::ClassCount() > 0;
            ScriptHost::StopRuntime();
            ScriptHost::StartRuntime();
            ExitRemoving(folder, running && !ScriptHost::IsRunning() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "cannot be started again after it was stopped");
}

}  // namespace
