// tools/new-game.sh as a game maker runs it: the folder it makes builds its scripts with the command
// the README gives and plays in the real engine without a display (its script starts, is rebuilt
// and reloaded after a saved edit, and in a replay of a committed recording reads the keyboard and
// quits on Escape with status 0) without a single complaint from the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> BuildTree{{"VESK_BUILD_DIR", VESK_BUILD_DIR}};

// A shell word in single quotes (built by appending: GCC 12 warns, wrongly, about "'" + text).
std::string Quoted(const std::string& text) {
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    return quoted;
}

CommandResult NewGame(const std::string& arguments) {
    return RunCommand(std::string("'") + VESK_NEW_GAME_TOOL + "' " + arguments + " 2>&1", BuildTree);
}

const fs::path Recording = VESK_RECORDINGS_DIR "/run-right-and-quit.rec";

// Lines of the engine's diagnostics that report a problem with the game folder.
std::string Complaints(const std::string& diagnostics) {
    std::istringstream lines(diagnostics);
    std::string complaints;
    for (std::string line; std::getline(lines, line);) {
        // Only the engine's own lines; a slow first frame (a loaded machine) is the machine's, not the game's.
        if (line.rfind("[", 0) != 0 || line.find("[Application] warning: a frame took") != std::string::npos) continue;
        if (line.find("error:") != std::string::npos || line.find("warning: ") != std::string::npos ||
            line.find("Failed") != std::string::npos)
            complaints += line + "\n";
    }
    return complaints;
}

TEST(NewGame, MakesAGameWhoseScriptsBuildAndRunInTheEngine) {
    unsetenv("DISPLAY");
    GameFolder temporary;
    const fs::path game = temporary.Root() / "My Game";
    const CommandResult made = NewGame(Quoted(game.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    for (const char* part : {"application.config", "Assets/Scenes/Main.scene", "Assets/Scenes/Loading Screen.scene",
                             "Assets/Scripts/ScriptCore.dll", "SandBoxProject/Assets/Scripts/SandBox.dll",
                             "SandBoxProject/SandBox/SandBox/SandBox.csproj", "bin/vesk", "bin/Shaders/default.vert", ".vscode/launch.json"})
        EXPECT_TRUE(fs::exists(game / part)) << part;

    // The README's rebuild command, after an edit of the script.
    const fs::path project = game / "SandBoxProject/SandBox/SandBox";
    const fs::path assembly = game / "SandBoxProject/Assets/Scripts/SandBox.dll";
    fs::remove(assembly);
    const CommandResult rebuilt =
        RunCommand("cd '" + project.string() + "' && xbuild /nologo /v:minimal SandBox.csproj 2>&1");
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
    ASSERT_TRUE(fs::exists(assembly)) << rebuilt.output;

    // Headless, silent as on a machine without a sound card but without the message that says so.
    const std::map<std::string, std::string> environment{{"SDL_AUDIODRIVER", "dummy"}};
    ChildProcess engine({"./vesk", "--headless"}, game / "bin", environment);
    ASSERT_TRUE(WaitUntil([&] { return engine.Output().find("[Player] ready on entity") != std::string::npos; }, 30s))
        << "stdout:\n"
        << engine.Output() << "stderr:\n"
        << engine.ErrorOutput();
    EXPECT_NE(engine.Output().find("speed 400"), std::string::npos) << engine.Output(); // the scene's parameter
    // Its start-up says nothing at all that sounds like a problem, not even a slow first frame.
    const std::string startUp = engine.ErrorOutput();
    EXPECT_EQ(startUp.find("warning"), std::string::npos) << startUp;
    EXPECT_EQ(startUp.find("error"), std::string::npos) << startUp;

    // A saved edit is rebuilt and runs in the game, as the README promises.
    const fs::path script = project / "Player.cs";
    std::string source = ReadFile(script);
    const std::string quitting = "[Player] Escape pressed: quitting";
    ASSERT_NE(source.find(quitting), std::string::npos);
    source.replace(source.find(quitting), quitting.size(), "[Player] Escape pressed after an edit: quitting");
    // The edit also counts frames in a static field...
    const std::string update = "        void OnUpdate(float seconds)\n        {\n";
    ASSERT_NE(source.find(update), std::string::npos);
    source.insert(source.find(update) + update.size(),
                  "            frames++;\n            if (frames == 30) Console.WriteLine(\"[Player] 30 frames\");\n");
    source.insert(source.find(update), "        static int frames;\n");
    { std::ofstream(script, std::ios::binary | std::ios::trunc) << source; }
    ASSERT_TRUE(WaitUntil([&] { return engine.ErrorOutput().find("[HotReload] Scripts reloaded") != std::string::npos; }, 60s))
        << engine.ErrorOutput();
    ASSERT_TRUE(WaitUntil([&] { return engine.Output().find("[Player] 30 frames") != std::string::npos; }, 30s))
        << engine.Output();

    // ... which the next save keeps: OnReload, before any frame of the new code, sees the count (and
    // ends the headless run, which has no keyboard).
    source.insert(source.find(update), "        void OnReload() { Console.WriteLine(\"[Player] reloaded at frame \" + frames); "
                                       "Application.Quit(); }\n");
    { std::ofstream(script, std::ios::binary | std::ios::trunc) << source; }
    EXPECT_EQ(engine.Wait(60s), 0) << engine.ErrorOutput();
    const std::string reloadedAt = "[Player] reloaded at frame ";
    const std::string output = engine.Output();
    ASSERT_NE(output.find(reloadedAt), std::string::npos) << engine.ErrorOutput();
    EXPECT_GE(std::atoi(output.c_str() + output.find(reloadedAt) + reloadedAt.size()), 30) << output;
    EXPECT_EQ(Complaints(engine.ErrorOutput()), "");

    // The committed recording: Right runs the player, Escape reaches the rebuilt script's OnUpdate,
    // which quits the game. Twice, to the same state.
    std::string digests[2];
    for (std::string& digest : digests) {
        ChildProcess replay({"./vesk", "--headless", "--replay", Recording.string(), "--digest"}, game / "bin",
                            environment);
        EXPECT_EQ(replay.Wait(30s), 0) << replay.ErrorOutput();
        EXPECT_NE(replay.Output().find("[Player] Escape pressed after an edit: quitting"), std::string::npos)
            << replay.Output();
        EXPECT_EQ(Complaints(replay.ErrorOutput()), "");
        std::istringstream lines(replay.ErrorOutput());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("[Run] Digest ", 0) == 0) digest = line;
        ASSERT_NE(digest, "") << replay.ErrorOutput();
        EXPECT_NE(digest.find(" after frame 46"), std::string::npos) << "Escape went down after frame 45";
    }
    EXPECT_EQ(digests[0], digests[1]);
}

TEST(NewGame, RefusesWhatIsNoNewFolderAndLeavesItAlone) {
    GameFolder temporary;
    temporary.Write("Busy/notes.txt", "mine");
    temporary.Write("plain-file", "mine");
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    };
    const std::vector<Case> cases{
        {"", 2, "Usage: tools/new-game.sh DIR"},
        {Quoted((temporary.Root() / "Busy").string()), 1, "is not empty"},
        {Quoted((temporary.Root() / "plain-file").string()), 1, "is not a folder"},
        {"one two", 2, "Usage:"},
        {Quoted((temporary.Root() / "back\\slash").string()), 1, "has a backslash in it"},
    };
    for (const Case& c : cases) {
        const CommandResult result = NewGame(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
    }
    EXPECT_EQ(ReadFile(temporary.Root() / "Busy/notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(temporary.Root() / "Busy/bin"));
    EXPECT_EQ(ReadFile(temporary.Root() / "plain-file"), "mine");
    EXPECT_FALSE(fs::exists(temporary.Root() / "back\\slash"));
}

} // namespace
