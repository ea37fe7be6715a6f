// Which changes under the script sources ask for a rebuild, on a real folder.
#include <gtest/gtest.h>

#include <fstream>

#include "scripting/HotReload.h"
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
