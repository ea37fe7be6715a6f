#pragma once
// Watches a directory tree and reports changes to the files and directories in it.
//
// Two threads of its own: a monitoring thread reads the kernel's change notifications and queues
// them, a callback thread hands the queued changes to the callback one by one. A slow callback
// therefore never holds up the reading, and the kernel's queue does not overflow behind it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vesk {

// What happened to a path. The values are fixed: callers may store or compare them as numbers.
enum class FileEventKind : int {
    Added = 0,      // created, or a directory's entry found when the directory itself was just created
    Removed = 1,    // deleted
    Modified = 2,   // contents written
    RenamedOld = 3, // renamed or moved away: the name it had
    RenamedNew = 4, // renamed or moved in: the name it has now
};

// "added", "removed", "modified", "renamed old", "renamed new".
const char* FileEventKindName(FileEventKind kind);

// `path` is relative to the watched directory, with '/' separators ("Scripts/Player.cs"). When
// the kernel dropped notifications because too many arrived at once, the callback gets "." with
// Modified: anything in the tree may have changed.
using FileEventCallback = std::function<void(const std::string& path, FileEventKind kind)>;

// What happened to the watched directory itself.
enum class WatchedDirectoryEvent {
    Removed,  // removed or moved away (what a checkout does); its name is looked at for its return
    Restored, // a directory of that name is there again and watched; its entries are reported as added
    GivenUp,  // it did not come back in time: nothing more is reported
};

using WatchedDirectoryCallback = std::function<void(WatchedDirectoryEvent event)>;

struct DirectoryWatcherOptions {
    // How long a removed directory is waited for, and how often its name is looked at meanwhile.
    std::chrono::milliseconds returnWait = std::chrono::seconds(60);
    std::chrono::milliseconds returnCheckInterval = std::chrono::milliseconds(250);
    // Called on the callback thread, in order with the changes; may be empty.
    WatchedDirectoryCallback onDirectoryEvent;
};

// One directory tree of a watcher that watches several, with its own callback and options.
struct WatchedRoot {
    std::filesystem::path directory;
    FileEventCallback callback;
    DirectoryWatcherOptions options;
};

class DirectoryWatcher {
public:
    // Watches `directory` and every directory below it, including those created or moved in later.
    // Returns once the whole tree is watched: every change made after that is reported. When the
    // directory does not exist or cannot be watched, the reason is written to the standard error
    // stream and the watcher is inert (IsWatching() is false, the callback is never called).
    // When the directory itself goes away, that is said on the standard error stream, and a directory
    // that appears under its name within `options.returnWait` is watched in its place, said too.
    DirectoryWatcher(const std::filesystem::path& directory, FileEventCallback callback,
                     DirectoryWatcherOptions options = {});
    // Several trees through one notification queue and the same two threads: each root's changes
    // (paths relative to it) go to its own callback, all in the order they happened. A root that
    // cannot be watched is said and left out; with none the watcher is inert.
    explicit DirectoryWatcher(std::vector<WatchedRoot> roots);
    ~DirectoryWatcher(); // Stop()

    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    // Ends watching and joins both threads. Every change made before the call is delivered to the
    // callback before it returns, and no call of the callback begins after it returns. Called from
    // inside the callback (or the destructor run there), the current call is the last one. Stop and
    // the destructor must not run on two threads at once. Calling it again does nothing.
    void Stop();

    // False when inert, after Stop, and once a removed directory did not come back in time (with
    // several roots: once none is watched).
    bool IsWatching() const;
    // The same for one root, by its place in the constructor's list.
    bool IsWatching(std::size_t root) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared; // null when inert; also held by both threads while they run
    std::thread monitorThread;
    std::thread callbackThread;
};

} // namespace vesk
