#include "scripting/HotReload.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/Log.h"
#include "platform/Process.h"
#include "scripting/ScriptHost.h"

namespace vesk {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto QuietTime = SaveQuietTime;

std::int64_t Now() { return Clock::now().time_since_epoch().count(); }

// One run of watching; the watcher's callback and the posted tasks reach it only while it lives.
struct Session {
    MainThreadPoster post;
    fs::path root;
    std::weak_ptr<Session> self;
    std::atomic<bool> reloadQueued{false};     // a reload is posted and has not finished yet
    std::atomic<std::uint64_t> changes{0};     // changes seen that ask for a rebuild
    std::atomic<std::int64_t> lastChange{0};   // when the last of them was seen
    HotReloadCounts counts;                    // main thread
    // Saved asset files not handed over yet, and whether a task to hand them over is posted.
    AssetWatch assets;
    std::mutex assetLock;
    std::set<std::string> changedAssets;
    bool assetTaskPosted = false;
    std::atomic<std::int64_t> lastAssetChange{0};
    bool watchesScripts = false; // the script folder is the watcher's first root
    // One watcher for the script folder and the asset folders. Last: stopped before the rest goes.
    std::unique_ptr<DirectoryWatcher> watcher;
    ~Session() {
        if (watcher) watcher->Stop();
    }
};

std::shared_ptr<Session>& CurrentSession() {
    static std::shared_ptr<Session> session;
    return session;
}

void RunReload(const std::weak_ptr<Session>& weak);

void PostReload(Session& session) {
    session.post([weak = session.self] { RunReload(weak); });
}

// Main thread, between frames.
void RunReload(const std::weak_ptr<Session>& weak) {
    const std::shared_ptr<Session> session = weak.lock();
    if (!session) return;
    // Instances need a running scene: between scenes the reload waits for the next one.
    if (!ScriptHost::HasRunningScene()) {
        PostReload(*session);
        return;
    }
    // The game stands still for the build anyway: the rest of a short quiet wait costs no frame.
    const Clock::duration sinceChange(Now() - session->lastChange.load());
    if (sinceChange < QuietTime) std::this_thread::sleep_for(QuietTime - sinceChange);
    if (Clock::duration(Now() - session->lastChange.load()) < QuietTime) { // still saving: after the next frame
        PostReload(*session);
        return;
    }
    const std::uint64_t built = session->changes.load();
    if (ScriptHost::ReloadScripts())
        ++session->counts.reloads;
    else
        ++session->counts.failures;
    session->reloadQueued = false;
    // A save made while the build ran may not be in it.
    if (session->changes.load() != built && !session->reloadQueued.exchange(true)) {
        Log(LogLevel::Info, "HotReload", "The scripts changed again during the build; they are rebuilt");
        PostReload(*session);
    }
}

// The watcher's callback thread.
void OnSourceChange(Session& session, const std::string& path, FileEventKind kind) {
    if (!IsScriptSourceChange(session.root, path, kind)) return;
    session.lastChange = Now();
    ++session.changes;
    if (session.reloadQueued.exchange(true)) return; // joins the reload already posted
    Log(LogLevel::Info, "HotReload", path, " changed; the scripts are rebuilt");
    PostReload(session);
}

void RunAssetReload(const std::weak_ptr<Session>& weak);

void PostAssetReload(Session& session) {
    session.post([weak = session.self] { RunAssetReload(weak); });
}

// Main thread, between frames: the saves of one burst, once the folder has been quiet.
void RunAssetReload(const std::weak_ptr<Session>& weak) {
    const std::shared_ptr<Session> session = weak.lock();
    if (!session) return;
    const Clock::duration sinceChange(Now() - session->lastAssetChange.load());
    if (sinceChange < QuietTime) std::this_thread::sleep_for(QuietTime - sinceChange);
    if (Clock::duration(Now() - session->lastAssetChange.load()) < QuietTime) {
        PostAssetReload(*session);
        return;
    }
    std::vector<std::string> paths;
    {
        std::lock_guard guard(session->assetLock);
        paths.assign(session->changedAssets.begin(), session->changedAssets.end());
        session->changedAssets.clear();
        session->assetTaskPosted = false;
    }
    if (!paths.empty() && session->assets.onChanged) session->assets.onChanged(paths);
}

// An asset watcher's callback thread.
void OnAssetChange(Session& session, const std::string& root, const fs::path& absoluteRoot, const std::string& path,
                   FileEventKind kind) {
    if (!IsAssetFileChange(absoluteRoot, path, kind)) return;
    session.lastAssetChange = Now();
    std::lock_guard guard(session.assetLock);
    session.changedAssets.insert(root + "/" + path);
    if (std::exchange(session.assetTaskPosted, true)) return;
    PostAssetReload(session);
}

// The watcher's callback thread.
void OnSourceFolderEvent(const Session& session, WatchedDirectoryEvent event) {
    if (event != WatchedDirectoryEvent::GivenUp) return; // the watcher says the rest itself
    Log(LogLevel::Warning, "HotReload", "Hot reload is off: the script folder ",
        std::quoted(session.root.string()),
        " did not come back; saved scripts are not rebuilt until the game is started again");
}

bool EndsWith(std::string text, const std::string& suffix) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether the event leaves a saved file at `path`: written or renamed into place, or added with
// content (written before the watch on a new folder took hold, a file shows up only as added).
bool SavedByEvent(const fs::path& root, const std::string& path, FileEventKind kind) {
    switch (kind) {
    case FileEventKind::Modified:
    case FileEventKind::RenamedNew: return true;
    case FileEventKind::Added: {
        std::error_code error;
        const fs::path file = root / path;
        return fs::is_regular_file(file, error) && fs::file_size(file, error) > 0 && !error;
    }
    case FileEventKind::Removed:
    case FileEventKind::RenamedOld: return false;
    }
    return false;
}

} // namespace

bool IsScriptSourceChange(const fs::path& root, const std::string& path, FileEventKind kind) {
    if (path == "." && kind == FileEventKind::Modified) return true;
    if (!EndsWith(path, ".cs") && !EndsWith(path, ".csproj")) return false;
    // What an IDE's own build writes there is left out of the project's sources.
    if (path.rfind("obj/", 0) == 0 || path.rfind("bin/", 0) == 0) return false;
    return SavedByEvent(root, path, kind);
}

namespace {
// The asset folders there are, each as a root of the session's watcher.
void AddAssetRoots(Session& session, std::vector<WatchedRoot>& roots, std::vector<std::string>& shown) {
    if (!session.assets.onChanged) return;
    Session* watched = &session;
    for (const std::string& root : session.assets.roots) {
        std::error_code error;
        if (!fs::is_directory(root, error)) continue;
        const fs::path absolute = fs::absolute(root, error).lexically_normal();
        roots.push_back({absolute, [watched, root, absolute](const std::string& path, FileEventKind kind) {
                             OnAssetChange(*watched, root, absolute, path, kind);
                         },
                         DirectoryWatcherOptions{}});
        shown.push_back(absolute.string());
    }
}
} // namespace

bool IsAssetFileChange(const fs::path& root, const std::string& path, FileEventKind kind) {
    if (path == ".") return kind == FileEventKind::Modified;
    const std::string name = fs::path(path).filename().string();
    // Meta files are the engine's own; dot files and "name~" are editors' temporary and backup files.
    if (name.empty() || name[0] == '.' || name.back() == '~' || EndsWith(name, ".meta") || !fs::path(name).has_extension())
        return false;
    return SavedByEvent(root, path, kind);
}

bool StartHotReload(MainThreadPoster post, std::chrono::milliseconds folderReturnWait, AssetWatch assets) {
    StopHotReload();
    if (!post) return false;
    auto session = std::make_shared<Session>();
    session->post = std::move(post);
    session->assets = std::move(assets);
    session->self = session;
    Session* watched = session.get();
    std::error_code error;
    const bool present = fs::is_directory(ScriptSourceDirectory, error);
    if (error)
        Log(LogLevel::Error, "HotReload", "Cannot tell whether ", std::quoted(ScriptSourceDirectory),
            " exists: ", error.message(), "; scripts are not reloaded when they change");

    std::vector<WatchedRoot> roots;
    if (present && !error) {
        session->root = fs::absolute(ScriptSourceDirectory, error).lexically_normal();
        DirectoryWatcherOptions options;
        options.returnWait = folderReturnWait;
        options.onDirectoryEvent = [watched](WatchedDirectoryEvent event) { OnSourceFolderEvent(*watched, event); };
        roots.push_back({session->root,
                         [watched](const std::string& path, FileEventKind kind) { OnSourceChange(*watched, path, kind); },
                         std::move(options)});
    }
    const bool scriptRoot = !roots.empty();
    std::vector<std::string> assetRoots;
    AddAssetRoots(*session, roots, assetRoots);
    if (roots.empty()) return false;

    session->watcher = std::make_unique<DirectoryWatcher>(std::move(roots));
    if (!session->watcher->IsWatching()) return false;
    session->watchesScripts = scriptRoot && session->watcher->IsWatching(0);
    CurrentSession() = session;
    if (session->watchesScripts)
        Log(LogLevel::Info, "HotReload", "Watching ", session->root.string(), ": saved scripts are rebuilt and reloaded");
    for (std::size_t i = 0; i < assetRoots.size(); ++i)
        if (session->watcher->IsWatching(i + (scriptRoot ? 1 : 0)))
            Log(LogLevel::Info, "HotReload", "Watching ", assetRoots[i], ": saved assets are reloaded");
    return session->watchesScripts;
}

void StopHotReload() {
    std::shared_ptr<Session> session = std::move(CurrentSession());
    CurrentSession().reset();
    if (session && session->watcher) session->watcher->Stop();
}

bool IsHotReloadWatching() {
    const auto& session = CurrentSession();
    return session && session->watcher && session->watchesScripts && session->watcher->IsWatching(0);
}

HotReloadCounts GetHotReloadCounts() {
    const auto& session = CurrentSession();
    return session ? session->counts : HotReloadCounts{};
}

namespace {
// Each line of the build tool's output as a line of the log, as the tool wrote it.
void LogToolOutput(std::string_view text, LogLevel level) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        LogRaw(level, line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}
} // namespace

std::string ManagedBuildTool() { return CanRunProgram("msbuild") ? "msbuild" : "xbuild"; }

std::vector<fs::path> SymbolFiles(const fs::path& assembly) {
    fs::path pdb = assembly;
    pdb.replace_extension(".pdb");
    return {fs::path(assembly.string() + ".mdb"), pdb};
}

bool BuildManagedScripts(const fs::path& gameAssembly) {
    std::error_code error;
    const std::string project = fs::absolute(ScriptProjectPath, error).lexically_normal().string();
    const std::string output = fs::absolute(ScriptBuildDirectory, error).lexically_normal().string();
    const std::string tool = ManagedBuildTool();
    Log(LogLevel::Info, "HotReload", "Building ", std::quoted(project), " with ", tool);

    // Symbols of an earlier build must not pass for this one's.
    for (const fs::path& symbols : SymbolFiles(BuiltGameAssemblyPath)) fs::remove(symbols, error);

    // Absolute output folders: the tool takes relative ones from the project's folder.
    // The tool's output is read and logged, so its errors and the line about them share one stream.
    std::string toolOutput;
    const ProcessResult result =
        RunProcess({tool, "/nologo", "/v:minimal", "/p:Configuration=Debug", "/p:OutputPath=" + output,
                    "/p:IntermediateOutputPath=" + output + "obj/", project},
                   &toolOutput);
    LogToolOutput(toolOutput, result.Succeeded() ? LogLevel::Info : LogLevel::Error);
    if (result.status != ProcessStatus::Exited) {
        const char* what = result.status == ProcessStatus::NotStarted   ? "Failed to launch compiler: "
                           : result.status == ProcessStatus::WaitFailed ? "Failed to query process: "
                                                                        : "The build did not finish: ";
        Log(LogLevel::Error, "HotReload", what, result.error, ". The game goes on with the scripts it has");
        return false;
    }
    if (result.exitCode != 0) {
        Log(LogLevel::Error, "HotReload",
            "Failed to build managed scripts! The compiler's errors are above (file(line,column)). "
            "The game goes on with the scripts it has; the next save that compiles reloads them");
        return false;
    }
    fs::create_directories(gameAssembly.parent_path(), error);
    fs::copy_file(BuiltGameAssemblyPath, gameAssembly, fs::copy_options::overwrite_existing, error);
    if (error) {
        Log(LogLevel::Error, "HotReload", "Could not copy ", std::quoted(BuiltGameAssemblyPath), " to ",
            std::quoted(gameAssembly.string()), ": ", error.message(),
            ". The game goes on with the scripts it has");
        return false;
    }
    // The symbols travel with the assembly, so a debugger finds the new code's lines; symbols the
    // build did not make would not match it.
    const std::vector<fs::path> built = SymbolFiles(BuiltGameAssemblyPath);
    const std::vector<fs::path> installed = SymbolFiles(gameAssembly);
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (fs::is_regular_file(built[i], error))
            fs::copy_file(built[i], installed[i], fs::copy_options::overwrite_existing, error);
        else
            fs::remove(installed[i], error);
    }
    return true;
}

} // namespace vesk
