// Which changes under the script sources ask for a rebuild, on a real folder; a build without the tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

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
