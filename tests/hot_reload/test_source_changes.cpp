// Which changes under the script sources ask for a rebuild, on a real folder; a build without the tool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "scripting/HotReload.h"
#include "tests/ecs/StreamCapture.h"
#include "tests/support/GameFolder.h"

using vesk::FileEventKind;

TEST(ScriptSourceChange, OnlyWrittenOrPlacedScriptsAndProjectsAskForARebuild) {
    GameFolder folder;
    folder.Write("Full.cs", "class A {}\n");
    folder.Write("Empty.cs", "");
    struct Row {
        const char* path;
        FileEventKind kind;
        bool rebuild;
    } rows[] = {
        {"Player.cs", FileEventKind::Modified, true},
        {"Deep/Er/Player.CS", FileEventKind::Modified, true},
        {"SandBox.csproj", FileEventKind::Modified, true},
        {"Player.cs", FileEventKind::RenamedNew, true},     // a save by rename
        {"Player.cs", FileEventKind::RenamedOld, false},    // moved away
        {"Player.cs", FileEventKind::Removed, false},
        {"Full.cs", FileEventKind::Added, true},            // written before its new folder was watched
        {"Empty.cs", FileEventKind::Added, false},          // created, nothing in it yet
        {"Gone.cs", FileEventKind::Added, false},           // created and removed again
        {"Player.cs.swp", FileEventKind::Modified, false},  // an editor's own file
        {"Player.cs~", FileEventKind::RenamedNew, false},   // a backup
        {"notes.txt", FileEventKind::Modified, false},
        {"obj/Debug/Attributes.cs", FileEventKind::Modified, false}, // an IDE's build output
        {"bin/Generated.cs", FileEventKind::Added, false},
        {"Sub/obj/Script.cs", FileEventKind::Modified, true},
        {".", FileEventKind::Modified, true}, // the watcher lost track: anything may have changed
    };
    for (const Row& row : rows)
        EXPECT_EQ(vesk::IsScriptSourceChange(folder.Root(), row.path, row.kind), row.rebuild)
            << row.path << " " << vesk::FileEventKindName(row.kind);
}

TEST(AssetFileChange, OnlyWrittenOrPlacedAssetsAreReadAgain) {
    GameFolder folder;
    folder.Write("Sprites/hero.png", "bytes");
    folder.Write("blank.png", "");
    struct Row {
        const char* path;
        FileEventKind kind;
        bool reload;
    } rows[] = {
        {"Sprites/hero.png", FileEventKind::Modified, true},    // written in place
        {"Sprites/hero.png", FileEventKind::RenamedNew, true},  // a temporary renamed over it
        {"Sprites/hero.png", FileEventKind::Added, true},       // deleted and created again
        {"blank.png", FileEventKind::Added, false},             // created, nothing in it yet
        {"Sprites/hero.png", FileEventKind::Removed, false},
        {"Sprites/hero.png", FileEventKind::RenamedOld, false},
        {"Sprites/hero.png.meta", FileEventKind::Modified, false}, // the engine's own
        {"Sprites/.hero.png.swp", FileEventKind::Modified, false}, // an editor's own
        {"Scenes/Main.scene~", FileEventKind::RenamedNew, false},  // a backup
        {"Sprites", FileEventKind::Added, false},                  // a folder
        {".", FileEventKind::Modified, true},                      // changes were lost
    };
    for (const Row& row : rows)
        EXPECT_EQ(vesk::IsAssetFileChange(folder.Root(), row.path, row.kind), row.reload)
            << row.path << " " << vesk::FileEventKindName(row.kind);
}

// Without Mono's build tool a reload changes nothing and says why.
TEST(ManagedBuild, WithoutTheBuildToolNothingIsCopiedAndTheReasonIsGiven) {
    GameFolder game;
    game.Write("SandBoxProject/Assets/Scripts/SandBox.dll", "the running assembly");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (game.Root() / "no-tools").c_str(), 1);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(game.Bin());
    bool built = true;
    std::string said;
    {
        StreamCapture errors(std::cerr);
        built = vesk::BuildManagedScripts("../SandBoxProject/Assets/Scripts/SandBox.dll");
        said = errors.Text();
    }
    std::filesystem::current_path(previous);
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(built);
    EXPECT_NE(said.find("[HotReload] error: Failed to launch compiler: cannot start \"xbuild\""), std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(game.Root() / "SandBoxProject/Assets/Scripts/SandBox.dll"), "the running assembly");
}

namespace {
using namespace std::chrono_literals;

// A game folder with a script project whose bin/ is the working directory while it lives; what
// hot reload posts for the main thread is counted, not run (there is no script runtime here).
class WatchedGame {
public:
    WatchedGame() : previous(std::filesystem::current_path()) {
        game.Write("SandBoxProject/SandBox/SandBox/Player.cs", "class Player {}\n");
        std::filesystem::create_directories(game.Bin());
        std::filesystem::current_path(game.Bin());
    }
    ~WatchedGame() {
        vesk::StopHotReload();
        std::filesystem::current_path(previous);
    }
    bool Start(std::chrono::milliseconds returnWait) {
        return vesk::StartHotReload([posts = posts](std::function<void()>) { ++*posts; }, returnWait);
    }
    std::filesystem::path Sources() const { return game.Root() / "SandBoxProject/SandBox/SandBox"; }
    int Posts() const { return posts->load(); }

private:
    GameFolder game;
    std::filesystem::path previous;
    std::shared_ptr<std::atomic<int>> posts = std::make_shared<std::atomic<int>>(0);
};

// Generous: the watcher notices within a fraction of a second, a loaded machine may take longer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}
} // namespace

// A checkout takes the script folder away and puts it back: a save into the folder that came back
// asks for a rebuild.
TEST(HotReloadWatch, AScriptFolderRemovedAndPutBackIsWatchedAgain) {
    WatchedGame game;
    ASSERT_TRUE(game.Start(vesk::ScriptFolderReturnWait));
    std::filesystem::remove_all(game.Sources());
    std::filesystem::create_directories(game.Sources());
    std::ofstream(game.Sources() / "Player.cs") << "class Player { int lives; }\n";
    EXPECT_TRUE(WaitUntil([&] { return game.Posts() > 0; }))
        << "no reload asked for after the folder came back";
    EXPECT_TRUE(vesk::IsHotReloadWatching());
}

// Removed for good: once the wait is over, hot reload says once that it is off.
TEST(HotReloadWatch, AScriptFolderThatDoesNotComeBackTurnsHotReloadOffOnce) {
    WatchedGame game;
    ASSERT_TRUE(game.Start(300ms));
    testing::internal::CaptureStderr();
    std::filesystem::remove_all(game.Sources());
    const bool off = WaitUntil([] { return !vesk::IsHotReloadWatching(); });
    std::this_thread::sleep_for(600ms); // nothing more is said
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(off) << said;
    const std::string line =
        "[HotReload] warning: Hot reload is off: the script folder \"" + game.Sources().string() +
        "\" did not come back; saved scripts are not rebuilt until the game is started again\n";
    const size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
    EXPECT_EQ(game.Posts(), 0);
}
