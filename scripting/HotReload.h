#pragma once
// Rebuilding and reloading the game's scripts while the game runs. A watcher on the script project's
// sources notices saves on its own threads; the rebuild and the reload run on the main thread, between
// frames, as a posted task. A build that fails changes nothing: the game goes on with the scripts it
// had and the next save that compiles reloads them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/DirectoryWatcher.h"

namespace vesk {

// Paths relative to the working directory (the game's bin/).
inline constexpr const char* ScriptSourceDirectory = "../SandBoxProject/SandBox/SandBox";
inline constexpr const char* ScriptProjectPath = "../SandBoxProject/SandBox/SandBox/SandBox.csproj";
inline constexpr const char* ScriptBuildDirectory = "./tmp_build/";
inline constexpr const char* BuiltGameAssemblyPath = "./tmp_build/SandBox.dll";

// Hands a task to the main thread (the application's task list); callable from any thread.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// How long a removed script folder (a checkout takes it away and puts it back) is waited for
// before hot reload is off for the run.
inline constexpr std::chrono::milliseconds ScriptFolderReturnWait = std::chrono::seconds(60);

// Starts watching the script sources when their directory exists. A save then posts one reload
// through `post`; saves that follow within the same burst join it. False (hot reload off) when the
// directory is missing or cannot be watched. A source directory that is removed is watched again when
// it comes back within `folderReturnWait` (what it holds then is rebuilt); otherwise hot reload is
// off, said once.
bool StartHotReload(MainThreadPoster post,
                    std::chrono::milliseconds folderReturnWait = ScriptFolderReturnWait);
// Stops the watcher and joins its threads; a reload posted before does nothing when it runs.
void StopHotReload();
bool IsHotReloadWatching();

// Whether a change under the source directory `root` asks for a rebuild: a C# source or project file
// written, renamed into place, or created with content, outside the project's obj/ and bin/ folders.
// Removals, renames away and empty new files change no build. "." (the watcher lost track of
// changes) always does.
bool IsScriptSourceChange(const std::filesystem::path& root, const std::string& path, FileEventKind kind);

// The symbol files a compiler may write beside `assembly`: "X.dll.mdb" (mcs), "X.pdb".
std::vector<std::filesystem::path> SymbolFiles(const std::filesystem::path& assembly);

// "msbuild" when it is on the PATH, else "xbuild".
std::string ManagedBuildTool();
// Runs the build tool on the script project into ScriptBuildDirectory and copies the built assembly
// over `gameAssembly`. False, with the reason on the standard error stream (the compiler's own errors
// come before it), when the tool cannot run, the code does not compile or the copy fails.
bool BuildManagedScripts(const std::filesystem::path& gameAssembly);

struct HotReloadCounts {
    std::uint64_t reloads = 0;      // reloads that loaded new scripts
    std::uint64_t failures = 0; // reloads that brought no new scripts: mostly a failed build, which leaves the running ones
};
// Since the last StartHotReload.
HotReloadCounts GetHotReloadCounts();

} // namespace vesk
