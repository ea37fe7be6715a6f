// The engine program itself on a game folder with a C# project: it watches the sources from start-up,
// a saved script shows its new behaviour while the game runs, a compile error leaves it running, and
// it still closes cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/AppWindow.h"
#include "platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace std::chrono_literals;

namespace {

const char* const ProjectFolder = "SandBoxProject/SandBox/SandBox";

// Says which version runs, once per instance and reload (`told` is kept across a reload: OnReload
// clears it).
std::string Teller(int version, const std::string& extra = "") {
    return "using ScriptCore;\nnamespace Reload\n{\n    public class Teller : Entity\n    {\n        bool told;\n"
           "        void OnUpdate(float seconds)\n        {\n" +
           extra + "            if (!told) Log.Write(\"running version " + std::to_string(version) +
           "\");\n            told = true;\n        }\n"
           "        void OnReload() { told = false; }\n    }\n}\n";
}

} // namespace

TEST(HotReloadEngine, ASavedScriptRunsInTheRunningGameAndACompileErrorDoesNotStopIt) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    game.WriteConfig(R"({"Title": "Hot reload", "Width": 320, "Height": 180,
                         "Scene": "../Assets/Scenes/Tell.scene", "Fullscreen": false, "Graphics Quality": "Low"})");
    game.Write("Assets/Scenes/Tell.scene", R"({"Entities": [{"Active": true, "Components": {
        "Name": {"name": "Teller"}, "ScriptComponent": {"className": "Reload.Teller"}}}]})");
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    game.Write(std::string(ProjectFolder) + "/SandBox.csproj", ReadFile(VESK_PROJECT_FILE));
    game.Write(std::string(ProjectFolder) + "/Teller.cs", Teller(1));
    const std::string project = (game.Root() / ProjectFolder / "SandBox.csproj").string();
    const std::string output = (game.Root() / "SandBoxProject/Assets/Scripts").string() + "/";
    ASSERT_TRUE(vesk::RunProcess({"xbuild", "/nologo", "/v:quiet", "/p:Configuration=Debug", "/p:OutputPath=" + output,
                                  "/p:IntermediateOutputPath=" + (game.Root() / "obj").string() + "/", project})
                    .Succeeded());

    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window) << engine.ErrorOutput();
    auto logged = [&](const std::string& text) {
        return WaitUntil([&] { return engine.ErrorOutput().find(text) != std::string::npos; }, 30s);
    };
    ASSERT_TRUE(logged("running version 1")) << engine.ErrorOutput();
    EXPECT_NE(engine.ErrorOutput().find("[HotReload] Watching "), std::string::npos);

    game.Write(std::string(ProjectFolder) + "/Teller.cs", Teller(2));
    EXPECT_TRUE(logged("running version 2")) << engine.ErrorOutput();

    game.Write(std::string(ProjectFolder) + "/Teller.cs", Teller(3, "            int broken = ;\n"));
    EXPECT_TRUE(logged("Failed to build managed scripts!")) << engine.ErrorOutput();
    EXPECT_TRUE(engine.Running());
    {
        // The compiler's error, read from the build tool by the engine, comes on the log's stream just
        // before the engine's line about it; nothing of the build reaches standard output.
        const std::string errors = engine.ErrorOutput();
        const std::size_t compilerError = errors.find("Teller.cs(9,");
        ASSERT_NE(compilerError, std::string::npos) << "the compiler's error: " << errors;
        EXPECT_LT(compilerError, errors.find("[HotReload] error: Failed to build managed scripts!"))
            << errors;
        EXPECT_EQ(engine.Output().find("Teller.cs(9,"), std::string::npos) << engine.Output();
    }

    game.Write(std::string(ProjectFolder) + "/Teller.cs", Teller(4));
    EXPECT_TRUE(logged("running version 4")) << engine.ErrorOutput();
    EXPECT_EQ(engine.ErrorOutput().find("running version 3"), std::string::npos);

    x.Run("wmctrl -i -c " + *window);
    EXPECT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();
}
