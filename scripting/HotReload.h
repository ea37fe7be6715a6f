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

// Editors write a file in several steps (truncate, write, rename a temporary over it): a save is
// acted on once its folder has been quiet this long, so what the save left is what is read.
inline constexpr std::chrono::milliseconds SaveQuietTime{25};

// Hands a task to the main thread (the application's task list); callable from any thread.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// How long a removed script folder (a checkout takes it away and puts it back) is waited for
// before hot reload is off for the run.
inline constexpr std::chrono::milliseconds ScriptFolderReturnWait = std::chrono::seconds(60);

// The game's asset folders, watched beside the scripts: saved files reach `onChanged` on the main
// thread, one call per burst of saves, each as its root followed by its path below it
// ("../Assets/Sprites/hero.png"); a root followed by "/." when changes under it were lost.
struct AssetWatch {
    std::vector<std::string> roots; // none: assets are not watched
    std::function<void(const std::vector<std::string>& files)> onChanged;
};

// Starts watching the script sources when their directory exists. A save then posts one reload
// through `post`; saves that follow within the same burst join it. False (hot reload off) when the
// directory is missing or cannot be watched. A source directory that is removed is watched again when
// it comes back within `folderReturnWait` (what it holds then is rebuilt); otherwise hot reload is
// off, said once. The asset folders of `assets` that are present are watched in the same run
// (also without a script folder), with the same quiet time, burst and overflow handling.
bool StartHotReload(MainThreadPoster post,
                    std::chrono::milliseconds folderReturnWait = ScriptFolderReturnWait, AssetWatch assets = {});
// Stops the watcher and joins its threads; a reload posted before does nothing when it runs.
void StopHotReload();
bool IsHotReloadWatching();

// Whether a change under the source directory `root` asks for a rebuild: a C# source or project file
// written, renamed into place, or created with content, outside the project's obj/ and bin/ folders.
// Removals, renames away and empty new files change no build. "." (the watcher lost track of
// changes) always does.
bool IsScriptSourceChange(const std::filesystem::path& root, const std::string& path, FileEventKind kind);
// The same for an asset file under `root`: written, renamed into place or created with content; meta
// files, hidden files and editors' temporary files excepted. "." (changes lost) always counts.
bool IsAssetFileChange(const std::filesystem::path& root, const std::string& path, FileEventKind kind);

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
