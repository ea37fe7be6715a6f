#include "platform/DirectoryWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Log.h"

namespace vesk {
namespace {

// Directory entries only: a watch on a single file dies when an editor saves by renaming a new
// file over it, a watch on its directory does not.
constexpr std::uint32_t DirectoryMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
// The root moved away is gone as well: its name is what is watched.
constexpr std::uint32_t RootMask = DirectoryMask | IN_MOVE_SELF;

void Report(LogLevel level, const std::string& message) {
    LogRaw(level, "[DirectoryWatcher] " + message);
}

std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = path.string();
    quoted.insert(quoted.begin(), '"');
    return quoted += '"';
}

std::string WatchErrorText(int error) {
    if (error == ENOSPC) return "the limit of watched directories is reached (fs.inotify.max_user_watches)";
    if (error == EMFILE) return "the limit of watchers is reached (fs.inotify.max_user_instances)";
    return std::error_code(error, std::generic_category()).message();
}

std::string Join(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

bool IsSameOrBelow(const std::string& path, const std::string& directory) {
    return path.size() >= directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           (path.size() == directory.size() || path[directory.size()] == '/');
}

// "60 s", or "1500 ms" when not whole seconds.
std::string DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

// A change in the tree, or (with `directory` set) one of the watched directory itself.
struct FileEvent {
    std::string path;
    FileEventKind kind;
    std::optional<WatchedDirectoryEvent> directory = std::nullopt;
    std::size_t root = 0; // which of the watcher's roots
};

// The watches of one tree and the translation of raw notifications into events with paths
// relative to the tree's root. Used only by the thread that reads the notifications.
class WatchedTree {
public:
    WatchedTree(std::filesystem::path root, int inotifyFd) : root(std::move(root)), inotifyFd(inotifyFd) {}

    // Watches the root and every directory below it, reporting every entry found as added when
    // `found` is given; false when the root cannot be watched.
    bool WatchAll(std::vector<FileEvent>* found = nullptr) {
        auto previous = std::move(directories);
        directories.clear();
        movedAway.clear();
        const bool watched = WatchSubtree("", found);
        for (const auto& [descriptor, directory] : previous)
            if (!directories.count(descriptor)) inotify_rm_watch(inotifyFd, descriptor);
        return watched;
    }

    const std::filesystem::path& Root() const { return root; }
    // The root went away: nothing of the old tree is watched any more.
    bool RootGone() const { return rootGone; }

    // When a directory is under the root's name again, watches it and reports it, then its entries.
    bool WatchReturnedRoot(std::vector<FileEvent>& events) {
        std::error_code error;
        if (!std::filesystem::is_directory(root, error)) return false;
        std::vector<FileEvent> found{{"", FileEventKind::Added, WatchedDirectoryEvent::Restored}};
        quietRoot = true; // removed again at once, or not readable: looked at again later
        const bool watched = WatchAll(&found);
        quietRoot = false;
        if (!watched) return false;
        rootGone = false;
        events.insert(events.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
        return true;
    }

    void Translate(const inotify_event& raw, std::vector<FileEvent>& events) {
        if (raw.mask & IN_Q_OVERFLOW) {
            if (rootGone) return;
            Report(LogLevel::Warning, "Too many changes at once under " + Quoted(root) +
                                          ", some were not seen; watching the tree anew");
            if (!WatchAll()) { // the root went away among the changes not seen
                LoseRoot();
                events.push_back({"", FileEventKind::Removed, WatchedDirectoryEvent::Removed});
                return;
            }
            events.push_back({".", FileEventKind::Modified});
            return;
        }
        const auto found = directories.find(raw.wd);
        if (found == directories.end()) return;
        if (found->second.path.empty() &&
            (raw.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))) {
            LoseRoot();
            events.push_back({"", FileEventKind::Removed, WatchedDirectoryEvent::Removed});
            return;
        }
        if (raw.mask & IN_IGNORED) { // the watch is gone; the kernel may hand its number out again
            directories.erase(found);
            return;
        }
        if (raw.mask & IN_DELETE_SELF) return;
        if (found->second.detached || raw.len == 0) return;

        const std::string path = Join(found->second.path, raw.name);
        const bool isDirectory = raw.mask & IN_ISDIR;
        if (raw.mask & IN_CREATE) {
            events.push_back({path, FileEventKind::Added});
            // Entries made before the new watch took hold are reported by the scan.
            if (isDirectory) WatchSubtree(path, &events);
        } else if (raw.mask & IN_DELETE) {
            events.push_back({path, FileEventKind::Removed});
        } else if (raw.mask & IN_MODIFY) {
            events.push_back({path, FileEventKind::Modified});
        } else if (raw.mask & IN_MOVED_FROM) {
            events.push_back({path, FileEventKind::RenamedOld});
            if (isDirectory) MoveAway(path, raw.cookie);
        } else if (raw.mask & IN_MOVED_TO) {
            events.push_back({path, FileEventKind::RenamedNew});
            if (isDirectory) MoveIn(path, raw.cookie);
        }
    }

private:
    struct Directory {
        std::string path;      // relative to the root; empty for the root
        bool detached = false; // moved out of the tree: its notifications are not ours
    };

    struct MovedDirectory {
        std::string path;             // where it was in the tree
        std::vector<int> descriptors; // its watches and those of the directories below it
    };

    bool AddWatch(const std::string& path) {
        const std::filesystem::path absolute = path.empty() ? root : root / path;
        const std::uint32_t mask = path.empty() ? RootMask : DirectoryMask | IN_DONT_FOLLOW;
        const int descriptor = inotify_add_watch(inotifyFd, absolute.c_str(), mask);
        if (descriptor < 0) {
            // A directory removed or replaced before we got to it needs no watch.
            if ((path.empty() && !quietRoot) || (!path.empty() && errno != ENOENT && errno != ENOTDIR))
                Report(LogLevel::Warning, "Cannot watch " + Quoted(absolute) + ": " + WatchErrorText(errno));
            return false;
        }
        directories[descriptor] = {path, false}; // an already watched directory keeps its number
        return true;
    }

    // Watches `path` and the directories below it; reports every entry found as added when
    // `found` is given. A directory that cannot be read is skipped, the rest is still watched.
    bool WatchSubtree(const std::string& path, std::vector<FileEvent>* found) {
        if (!AddWatch(path)) return false;
        std::vector<std::string> pending{path};
        while (!pending.empty()) {
            const std::string directory = std::move(pending.back());
            pending.pop_back();
            std::error_code error;
            std::filesystem::directory_iterator entry(directory.empty() ? root : root / directory, error);
            for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
                const std::string entryPath = Join(directory, entry->path().filename().string());
                if (found) found->push_back({entryPath, FileEventKind::Added});
                std::error_code statusError;
                if (entry->symlink_status(statusError).type() == std::filesystem::file_type::directory &&
                    AddWatch(entryPath))
                    pending.push_back(entryPath);
            }
        }
        return true;
    }

    void LoseRoot() {
        for (const auto& [descriptor, directory] : directories)
            inotify_rm_watch(inotifyFd, descriptor);
        directories.clear();
        movedAway.clear();
        rootGone = true;
    }

    // The watches of a directory moved away stay until it is removed: its notifications are
    // ignored, and a move back into the tree (matched by the move's cookie) takes it up again.
    void MoveAway(const std::string& path, std::uint32_t cookie) {
        MovedDirectory& moved = movedAway[cookie];
        moved.path = path;
        for (auto& [descriptor, directory] : directories) {
            if (directory.detached || !IsSameOrBelow(directory.path, path)) continue;
            directory.detached = true;
            moved.descriptors.push_back(descriptor);
        }
    }

    void MoveIn(const std::string& path, std::uint32_t cookie) {
        const auto moved = movedAway.find(cookie);
        if (moved == movedAway.end()) { // from outside the tree
            WatchSubtree(path, nullptr);
            return;
        }
        const std::string& oldPath = moved->second.path;
        for (const int descriptor : moved->second.descriptors) {
            const auto directory = directories.find(descriptor);
            if (directory == directories.end() || !directory->second.detached) continue;
            directory->second.path = path + directory->second.path.substr(oldPath.size());
            directory->second.detached = false;
        }
        movedAway.erase(moved);
    }

    std::filesystem::path root;
    int inotifyFd;
    std::unordered_map<int, Directory> directories;              // by watch descriptor
    std::unordered_map<std::uint32_t, MovedDirectory> movedAway; // by move cookie
    bool rootGone = false;
    bool quietRoot = false; // while looking for the root's return, a root that cannot be watched is not said
};

} // namespace

struct DirectoryWatcher::Shared {
    using Clock = std::chrono::steady_clock;

    // One watched tree with its callback, and the looking for its return while it is gone.
    struct Root {
        Root(WatchedRoot given, int inotifyFd)
            : callback(std::move(given.callback)), options(std::move(given.options)),
              tree(std::move(given.directory), inotifyFd) {}
        FileEventCallback callback;
        DirectoryWatcherOptions options;
        WatchedTree tree;                  // monitoring thread only, once it runs
        bool watched = false;              // false: it could not be watched at the start, and is left out
        Clock::time_point goneSince;       // monitoring thread: when the root went away
        Clock::time_point nextReturnCheck; // monitoring thread
        std::atomic<bool> givenUp{false};  // the root did not come back in time

        bool AwaitingReturn() const { return watched && tree.RootGone() && !givenUp; }
        bool Watching() const { return watched && !givenUp; }
    };

    Shared(int inotifyFd, int wakeFd) : inotifyFd(inotifyFd), wakeFd(wakeFd) {}
    ~Shared() {
        if (inotifyFd >= 0) close(inotifyFd);
        if (wakeFd >= 0) close(wakeFd);
    }

    // Monitoring thread: reads every pending notification and queues its events. False when
    // reading failed for good.
    bool ReadPending() {
        alignas(inotify_event) char buffer[64 * 1024];
        std::vector<FileEvent> events;
        std::vector<bool> wasGone(roots.size());
        for (;;) {
            const ssize_t length = read(inotifyFd, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR) continue;
            if (length < 0 && errno == EAGAIN) return true;
            if (length < 0) {
                Report(LogLevel::Error, "Reading changes failed: " +
                                            std::error_code(errno, std::generic_category()).message());
                return false;
            }
            for (std::size_t r = 0; r < roots.size(); ++r) wasGone[r] = roots[r]->tree.RootGone();
            for (ssize_t offset = 0; offset < length;) {
                const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Each tree knows its own watches; the others pass the notification by.
                for (std::size_t r = 0; r < roots.size(); ++r) {
                    if (!roots[r]->watched) continue;
                    const std::size_t first = events.size();
                    roots[r]->tree.Translate(*raw, events);
                    for (std::size_t e = first; e < events.size(); ++e) events[e].root = r;
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
            }
            for (std::size_t r = 0; r < roots.size(); ++r) {
                Root& root = *roots[r];
                if (!root.watched || wasGone[r] || !root.tree.RootGone()) continue;
                Report(LogLevel::Warning, "The watched directory " + Quoted(root.tree.Root()) +
                                              " was removed; it is watched again if it comes back within " +
                                              DurationText(root.options.returnWait));
                root.goneSince = root.nextReturnCheck = Clock::now();
            }
            Queue(events);
        }
    }

    void Queue(std::vector<FileEvent>& events) {
        if (events.empty()) return;
        std::lock_guard lock(mutex);
        for (FileEvent& event : events) queue.push_back(std::move(event));
        events.clear();
        ready.notify_one();
    }

    bool AwaitingReturn() const {
        return std::any_of(roots.begin(), roots.end(), [](const auto& root) { return root->AwaitingReturn(); });
    }

    // Monitoring thread, while a root is gone: looks whether it is back, at most once per interval,
    // and gives up after the wait.
    void LookForReturn(std::size_t index) {
        Root& root = *roots[index];
        const Clock::time_point now = Clock::now();
        if (now < root.nextReturnCheck) return;
        root.nextReturnCheck = now + root.options.returnCheckInterval;
        std::vector<FileEvent> events;
        if (root.tree.WatchReturnedRoot(events)) {
            Report(LogLevel::Info,
                   "The watched directory " + Quoted(root.tree.Root()) + " is back; watching it again");
        } else if (now - root.goneSince >= root.options.returnWait) {
            root.givenUp = true;
            Report(LogLevel::Warning, "The watched directory " + Quoted(root.tree.Root()) +
                                          " did not come back within " + DurationText(root.options.returnWait) +
                                          "; it is no longer watched");
            events.push_back({"", FileEventKind::Removed, WatchedDirectoryEvent::GivenUp});
        }
        for (FileEvent& event : events) event.root = index;
        Queue(events);
    }

    // How long the monitoring thread may wait for a notification: forever, unless a root's
    // return is looked for.
    int PollTimeoutMilliseconds() const {
        std::optional<Clock::time_point> next;
        for (const auto& root : roots)
            if (root->AwaitingReturn() && (!next || root->nextReturnCheck < *next)) next = root->nextReturnCheck;
        if (!next) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    void Monitor() {
        pollfd descriptors[2] = {{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        for (;;) {
            if (poll(descriptors, 2, PollTimeoutMilliseconds()) < 0) {
                if (errno == EINTR) continue;
                Report(LogLevel::Error, "Waiting for changes failed: " +
                                            std::error_code(errno, std::generic_category()).message());
                break;
            }
            // On stop, what happened before the stop request is still read and delivered.
            const bool stopping = descriptors[0].revents != 0;
            if (!ReadPending() || stopping) break;
            for (std::size_t r = 0; r < roots.size(); ++r)
                if (roots[r]->AwaitingReturn()) LookForReturn(r);
        }
        std::lock_guard lock(mutex);
        monitorDone = true;
        ready.notify_one();
    }

    void Deliver() {
        std::vector<FileEvent> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return ownerReady && (!queue.empty() || monitorDone); });
                if (queue.empty()) return;
                batch.swap(queue);
            }
            for (const FileEvent& event : batch) {
                if (cancelled) return;
                Root& root = *roots[event.root];
                try {
                    if (!event.directory)
                        root.callback(event.path, event.kind);
                    else if (root.options.onDirectoryEvent)
                        root.options.onDirectoryEvent(*event.directory);
                } catch (const std::exception& failure) {
                    Report(LogLevel::Error,
                           "The change callback failed for \"" + event.path + "\": " + failure.what());
                } catch (...) {
                    Report(LogLevel::Error, "The change callback failed for \"" + event.path + "\"");
                }
            }
            batch.clear();
        }
    }

    void RequestStop() {
        const std::uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
    }

    int inotifyFd;
    int wakeFd;
    std::vector<std::unique_ptr<Root>> roots; // fixed once the threads run

    std::mutex mutex;
    std::condition_variable ready;
    std::vector<FileEvent> queue; // guarded by mutex
    bool monitorDone = false;     // guarded by mutex
    bool ownerReady = false;      // guarded by mutex; the watcher knows its threads, so a callback may stop it
    std::atomic<bool> cancelled{false};
};

const char* FileEventKindName(FileEventKind kind) {
    switch (kind) {
    case FileEventKind::Added: return "added";
    case FileEventKind::Removed: return "removed";
    case FileEventKind::Modified: return "modified";
    case FileEventKind::RenamedOld: return "renamed old";
    case FileEventKind::RenamedNew: return "renamed new";
    }
    return "unknown";
}

DirectoryWatcher::DirectoryWatcher(const std::filesystem::path& directory, FileEventCallback callback,
                                   DirectoryWatcherOptions options)
    : DirectoryWatcher(std::vector<WatchedRoot>{{directory, std::move(callback), std::move(options)}}) {}

DirectoryWatcher::DirectoryWatcher(std::vector<WatchedRoot> roots) {
    std::vector<WatchedRoot> present;
    std::vector<bool> usable;
    for (WatchedRoot& root : roots) {
        std::error_code error;
        const bool directory = std::filesystem::is_directory(root.directory, error);
        if (!directory)
            Report(LogLevel::Warning, "Cannot watch " + Quoted(root.directory) + ": " +
                                          (error ? error.message() : "not a directory"));
        usable.push_back(directory);
        // Absolute, so that a later change of the working directory cannot move the tree.
        const std::filesystem::path absolute = std::filesystem::absolute(root.directory, error);
        if (!error) root.directory = absolute;
        present.push_back(std::move(root));
    }
    if (std::none_of(usable.begin(), usable.end(), [](bool u) { return u; })) return;
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        Report(LogLevel::Warning, "Cannot watch " + Quoted(present.front().directory) + ": " + WatchErrorText(errno));
        return;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        Report(LogLevel::Warning, "Cannot watch " + Quoted(present.front().directory) + ": " + WatchErrorText(errno));
        close(inotifyFd);
        return;
    }
    auto created = std::make_shared<Shared>(inotifyFd, wakeFd);
    bool any = false;
    for (std::size_t r = 0; r < present.size(); ++r) {
        auto root = std::make_unique<Shared::Root>(std::move(present[r]), inotifyFd);
        root->watched = usable[r] && root->tree.WatchAll();
        any = any || root->watched;
        created->roots.push_back(std::move(root));
    }
    if (!any) return;
    shared = std::move(created);
    monitorThread = std::thread([state = shared] { state->Monitor(); });
    callbackThread = std::thread([state = shared] { state->Deliver(); });
    std::lock_guard lock(shared->mutex);
    shared->ownerReady = true;
    shared->ready.notify_one();
}

DirectoryWatcher::~DirectoryWatcher() { Stop(); }

void DirectoryWatcher::Stop() {
    if (!shared) return;
    const bool insideCallback = callbackThread.get_id() == std::this_thread::get_id();
    if (insideCallback) shared->cancelled = true;
    shared->RequestStop();
    monitorThread.join();
    // The callback thread keeps its share of the state alive until the current call returns.
    if (insideCallback)
        callbackThread.detach();
    else
        callbackThread.join();
    shared.reset();
}

bool DirectoryWatcher::IsWatching() const {
    return shared != nullptr &&
           std::any_of(shared->roots.begin(), shared->roots.end(), [](const auto& root) { return root->Watching(); });
}

bool DirectoryWatcher::IsWatching(std::size_t root) const {
    return shared != nullptr && root < shared->roots.size() && shared->roots[root]->Watching();
}

} // namespace vesk
