/*
 * Makes real changes in a temporary folder, many of them through a shell, and checks what a
 * DirectoryWatcher reports about them. The watcher's callbacks run on a thread of its own and
 * write to logs guarded by a mutex; the test thread waits on those logs with a deadline instead of
 * guessing how long delivery takes. Files that should already be there are made before the watcher
 * starts, and the changes under test come after it. Where something must not be reported, the
 * tests first wait for a later change or stop the watcher, so that the absence means something.
 */
#include "platform/DirectoryWatcher.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Generous: events normally arrive within milliseconds, a loaded machine may take longer.
constexpr auto Deadline = 20s;

// Equality takes in both path and kind, which is what the searches in the logs rely on. Paths are
// relative to the watched directory and use "/" between folders.
struct Event {
    std::string path;
    FileEventKind kind;
    bool operator==(const Event&) const = default;
};

// Lets GoogleTest print the kind and path in failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << FileEventKindName(event.kind) << " \"" << event.path << "\"";
}

// Everything the watcher reported, in order, shared with the callback thread.
class EventLog {
public:
    // Called on the watcher's thread while the test may be waiting or copying, hence the lock.
    void Record(const std::string& path, FileEventKind kind) {
        std::lock_guard lock(mutex);
        events.push_back({path, kind});
        changed.notify_all();
    }

    // Waits until `condition` holds for the events so far.
    template <typename Condition> bool WaitUntil(Condition condition) {
        std::unique_lock lock(mutex);
        // The condition is checked before the first wait, so events that have already arrived
        // count. It runs with the mutex held: it must work on the vector it is given and not call
        // this log's locking methods, which would deadlock. Returns false once the deadline
        // passes.
        return changed.wait_for(lock, Deadline, [&] { return condition(events); });
    }

    // Says only that the event has occurred at some point, not in which position or how often.
    bool WaitFor(const Event& event) {
        return WaitUntil([&](const std::vector<Event>& seen) { return Contains(seen, event); });
    }

    // Returns a copy, so a test can loop over it without the lock while further events come in.
    std::vector<Event> Events() {
        std::lock_guard lock(mutex);
        return events;
    }

    // Takes no lock itself, so it can be used inside a WaitUntil condition as well as on a copy
    // from Events().
    static bool Contains(const std::vector<Event>& seen, const Event& event) {
        return std::find(seen.begin(), seen.end(), event) != seen.end();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
};

std::string Describe(const std::vector<Event>& events) {
    std::string text;
    for (const Event& event : events) text += std::string(FileEventKindName(event.kind)) + " \"" + event.path + "\"\n";
    return text;
}

// What the watcher said about the watched directory itself, in order.
class DirectoryEventLog {
public:
    void Record(WatchedDirectoryEvent event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // Satisfied by `count` or more; tests that need an exact number compare Events() afterwards.
    bool WaitForCount(WatchedDirectoryEvent event, size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, Deadline, [&] { return CountLocked(event) >= count; });
    }
    size_t Count(WatchedDirectoryEvent event) {
        std::lock_guard lock(mutex);
        return CountLocked(event);
    }
    std::vector<WatchedDirectoryEvent> Events() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    // The caller must hold the mutex. It is separate from Count because the wait condition already
    // runs under the lock and could not take it a second time.
    size_t CountLocked(WatchedDirectoryEvent event) const {
        return std::count(events.begin(), events.end(), event);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WatchedDirectoryEvent> events;
};

// Processor time of the whole process, so the watcher's thread is included while time spent asleep
// is not. 2 s and 500000000 ns give 2.5.
double ProcessorSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

class DirectoryWatcherTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place and creates the folder, so it needs a
        // writable string, and every test gets a folder of its own.
        std::string pattern = testing::TempDir() + "vesk-watch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "Scripts";
        // Lies next to the watched folder under the same base, so moving something between the two
        // is a plain rename.
        outside = base / "Elsewhere";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(outside);
    }
    void TearDown() override {
        // The watcher goes first; otherwise it would see the clean-up below as changes and report
        // them.
        watcher.reset();
        std::filesystem::remove_all(base);
    }

    void Start(DirectoryWatcherOptions options = {}) {
        // Both callbacks hold their log by shared pointer, copied at this moment. They stay valid
        // whatever the fixture does later, and a test that wants fresh logs has to replace the
        // members before calling Start. A handler already set in `options` is overwritten.
        options.onDirectoryEvent = [directoryLog = directoryLog](WatchedDirectoryEvent event) {
            directoryLog->Record(event);
        };
        watcher = std::make_unique<DirectoryWatcher>(
            root, [log = log](const std::string& path, FileEventKind kind) { log->Record(path, kind); },
            std::move(options));
        ASSERT_TRUE(watcher->IsWatching());
    }

    // Runs a shell command in the folder that holds the watched one.
    void ShellBeside(const std::string& command) {
        // The path is passed as $0 rather than pasted into the command, so the shell never parses
        // it and spaces or quotes in it do no harm.
        const ProcessResult result = RunProcess({"sh", "-c", "cd \"$0\" && " + command, base.string()});
        ASSERT_TRUE(result.Succeeded()) << command << ": " << result.error;
    }

    // Runs a shell command in the watched directory, as a game maker's tools would change it.
    void Shell(const std::string& command) {
        // Here $0 is the watched directory itself; some tests use it in their commands to reach
        // "../Elsewhere".
        const ProcessResult result = RunProcess({"sh", "-c", "cd \"$0\" && " + command, root.string()});
        ASSERT_TRUE(result.Succeeded()) << command << ": " << result.error;
    }

    void Write(const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((root / relative).parent_path());
        // Replaces any earlier content. The temporary stream closes at the end of the statement,
        // so the text has been written when this returns.
        std::ofstream(root / relative) << text;
    }

    void ExpectEvent(const Event& event) {
        // The message is built only on failure, after the full deadline, and lists everything that
        // did arrive.
        EXPECT_TRUE(log->WaitFor(event)) << "missing " << event << " in:\n" << Describe(log->Events());
    }

    std::filesystem::path base, root, outside;
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<DirectoryEventLog> directoryLog = std::make_shared<DirectoryEventLog>();
    std::unique_ptr<DirectoryWatcher> watcher;
};

TEST_F(DirectoryWatcherTest, AppendingReportsModified) {
    Write("Player.cs", "class Player {}\n");
    Write("Enemies/Bat.cs", "class Bat {}\n");
    Start();
    // One file directly in the watched directory and one in a folder that existed before the
    // start, so existing subfolders must be picked up as well.
    Shell("echo '// more' >> Player.cs && echo '// more' >> Enemies/Bat.cs");
    ExpectEvent({"Player.cs", FileEventKind::Modified});
    ExpectEvent({"Enemies/Bat.cs", FileEventKind::Modified});
}

TEST_F(DirectoryWatcherTest, SavesByRenameAreSeenAndTheNameStaysWatched) {
    Write("Player.cs", "class Player { int a; }\n");
    Start();
    // sed -i puts a new file in the old one's place rather than writing into it, so the name shows
    // up as the new side of a rename.
    Shell("sed -i 's/int a/int b/' Player.cs");
    ExpectEvent({"Player.cs", FileEventKind::RenamedNew});
    // sed writes its new content to a temporary file in the same folder first.
    EXPECT_TRUE(log->WaitUntil([](const std::vector<Event>& seen) {
        // The temporary name is chosen by sed, so any modified path other than Player.cs will do.
        return std::any_of(seen.begin(), seen.end(), [](const Event& event) {
            return event.kind == FileEventKind::Modified && event.path != "Player.cs";
        });
    })) << Describe(log->Events());

    // The file that replaced the old one is still watched.
    Shell("echo '// again' >> Player.cs");
    ExpectEvent({"Player.cs", FileEventKind::Modified});
}

TEST_F(DirectoryWatcherTest, DirectoriesCreatedLaterAreWatched) {
    Start();
    Shell("mkdir Sub");
    ExpectEvent({"Sub", FileEventKind::Added});
    // Sub has been reported by now and is therefore watched, so creating the file and writing to
    // it are both seen.
    Shell("echo 'class A {}' > Sub/A.cs");
    ExpectEvent({"Sub/A.cs", FileEventKind::Added});
    ExpectEvent({"Sub/A.cs", FileEventKind::Modified});
}

TEST_F(DirectoryWatcherTest, EntriesMadeBeforeTheNewDirectoryIsWatchedAreReported) {
    Start();
    // The file may well exist before the watcher has seen its directories appear.
    Shell("mkdir -p a/b/c && echo 'class F {}' > a/b/c/F.cs");
    ExpectEvent({"a", FileEventKind::Added});
    // No Modified is expected here: the file may have been written before its folder was watched
    // and then simply be found there.
    ExpectEvent({"a/b/c/F.cs", FileEventKind::Added});
    // Once the file has been reported, its folder is watched and an edit has to arrive as a
    // change.
    Shell("echo '// edit' >> a/b/c/F.cs");
    ExpectEvent({"a/b/c/F.cs", FileEventKind::Modified});
}

TEST_F(DirectoryWatcherTest, RemovalsAreReported) {
    Write("Old.cs", "x\n");
    Write("Gone/Inner.cs", "x\n");
    Start();
    Shell("rm Old.cs && rm -r Gone");
    ExpectEvent({"Old.cs", FileEventKind::Removed});
    // Removing a folder must be reported for the file inside it and for the folder itself.
    ExpectEvent({"Gone/Inner.cs", FileEventKind::Removed});
    ExpectEvent({"Gone", FileEventKind::Removed});
    // The three removals are in the log by now. Nothing was written, so a removal must not show up
    // as a modification too.
    for (const Event& event : log->Events()) EXPECT_NE(event.kind, FileEventKind::Modified) << event;
}

TEST_F(DirectoryWatcherTest, RenamesReportBothNamesAndRenamedDirectoriesKeepBeingWatched) {
    Write("A.cs", "x\n");
    Write("Folder/Deep/F.cs", "x\n");
    Start();
    Shell("mv A.cs B.cs && mv Folder Renamed");
    ExpectEvent({"A.cs", FileEventKind::RenamedOld});
    ExpectEvent({"B.cs", FileEventKind::RenamedNew});
    ExpectEvent({"Folder", FileEventKind::RenamedOld});
    ExpectEvent({"Renamed", FileEventKind::RenamedNew});
    // Deep was first watched below the old name. A change in it must now carry the new one, so the
    // rename has to reach folders at any depth below it.
    Shell("echo y >> Renamed/Deep/F.cs");
    ExpectEvent({"Renamed/Deep/F.cs", FileEventKind::Modified});
}

TEST_F(DirectoryWatcherTest, DirectoriesMovedOutAreNoLongerReportedAndMovedInOnesAre) {
    Write("Leaving/Deep/F.cs", "x\n");
    // Prepared before the start and outside the watched directory, so none of this causes events.
    std::filesystem::create_directories(outside / "Arriving" / "Deep");
    std::ofstream(outside / "Arriving" / "Deep" / "G.cs") << "x\n";
    Start();

    // Each move has only one end inside the watched tree: the folder that leaves gives just an old
    // name, the one that arrives just a new one.
    Shell("mv Leaving \"$0/../Elsewhere/Left\" && mv \"$0/../Elsewhere/Arriving\" Arrived");
    ExpectEvent({"Leaving", FileEventKind::RenamedOld});
    ExpectEvent({"Arrived", FileEventKind::RenamedNew});

    // A new folder of the old name, moved on in its turn, does not take the old one along.
    Shell("mkdir Leaving && mv Leaving Other");
    ExpectEvent({"Other", FileEventKind::RenamedNew});

    // Changes in the folder that left must not be reported under any name; the sentinel is
    // reported after them, so once it is seen they would have been too.
    Shell("echo y >> \"$0/../Elsewhere/Left/Deep/F.cs\" && echo y >> Arrived/Deep/G.cs && echo s > Sentinel");
    ExpectEvent({"Arrived/Deep/G.cs", FileEventKind::Modified});
    ExpectEvent({"Sentinel", FileEventKind::Modified});
    // Searches for the bare file name, so a report under Leaving, Other or any other prefix is
    // caught. The folder that moved in holds G.cs instead, which keeps the two apart.
    for (const Event& event : log->Events()) EXPECT_EQ(event.path.find("F.cs"), std::string::npos) << event;
}

TEST_F(DirectoryWatcherTest, ARelativePathStaysTheSameTreeWhenTheWorkingDirectoryChanges) {
    const std::filesystem::path previous = std::filesystem::current_path();
    // The relative path "Scripts" leads to the watched tree only while this is the working
    // directory. The watcher is built here and the directory changed back straight afterwards, so
    // the path has to be settled during construction.
    std::filesystem::current_path(base);
    watcher = std::make_unique<DirectoryWatcher>("Scripts", [log = log](const std::string& path, FileEventKind kind) {
        log->Record(path, kind);
    });
    std::filesystem::current_path(previous);
    // The new folder is watched by the time it is reported; a file written into it afterwards is a
    // change (written at once, it could be reported as already there when the folder was watched).
    Shell("mkdir Later");
    ExpectEvent({"Later", FileEventKind::Added});
    Shell("echo x > Later/A.cs");
    ExpectEvent({"Later/A.cs", FileEventKind::Modified});
}

TEST_F(DirectoryWatcherTest, StopDeliversEveryChangeMadeBeforeIt) {
    constexpr int fileCount = 200;
    for (int i = 0; i < fileCount; ++i) Write("File" + std::to_string(i) + ".cs", "x\n");
    Start();
    for (int i = 0; i < fileCount; ++i) std::ofstream(root / ("File" + std::to_string(i) + ".cs"), std::ios::app) << "y\n";
    // Called right after the last write with no waiting, so whatever is still under way has to be
    // delivered before Stop returns.
    watcher->Stop();
    EXPECT_FALSE(watcher->IsWatching());

    // A set, because one append may be reported more than once and only the number of different
    // files matters.
    std::set<std::string> modified;
    for (const Event& event : log->Events())
        if (event.kind == FileEventKind::Modified) modified.insert(event.path);
    EXPECT_EQ(modified.size(), static_cast<size_t>(fileCount));
    watcher->Stop(); // a second stop does nothing
}

TEST_F(DirectoryWatcherTest, AnIdleWatcherStopsAtOnce) {
    Start();
    // Nothing has changed, so the watcher's thread is asleep and has to be woken by the destructor
    // itself.
    watcher.reset(); // must not wait for a change that never comes
    EXPECT_TRUE(log->Events().empty());
}

TEST_F(DirectoryWatcherTest, ASlowCallbackLosesNothing) {
    // More changes than the kernel queues for one reader while the callback is held up.
    int kernelQueueLimit = 16384;
    // If the file cannot be opened, the value set above stays.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> kernelQueueLimit;
    // Creating more files than such a limit would take too long for a test.
    if (kernelQueueLimit > 100000) GTEST_SKIP() << "the kernel queue holds " << kernelQueueLimit << " events";
    // With a limit of 16384 this makes 17384 files, more than the queue could hold if nobody
    // emptied it.
    const int fileCount = kernelQueueLimit + 1000;

    // Keeps the first callback waiting until all files exist. Once open it stays open, so later
    // callbacks pass straight through.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    watcher = std::make_unique<DirectoryWatcher>(root, [log = log, gate](const std::string& path, FileEventKind kind) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        log->Record(path, kind);
    });
    // Each file is opened and closed with nothing written, so only its creation is to be reported.
    for (int i = 0; i < fileCount; ++i) std::ofstream(root / std::to_string(i));
    {
        // Changed under the mutex, so a callback just about to wait cannot miss it.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();

    // Waits for the total number of events; the set below then shows that they are all different
    // files, with none lost behind a duplicate.
    EXPECT_TRUE(log->WaitUntil([&](const std::vector<Event>& seen) { return seen.size() >= size_t(fileCount); }));
    std::set<std::string> added;
    for (const Event& event : log->Events()) {
        EXPECT_EQ(event.kind, FileEventKind::Added) << event;
        added.insert(event.path);
    }
    EXPECT_EQ(added.size(), static_cast<size_t>(fileCount));
}

TEST_F(DirectoryWatcherTest, StoppingFromInsideTheCallbackEndsDelivery) {
    // Shared by the test, the token and the callback, so the mutex outlives whichever of them ends
    // first.
    struct Probe {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        bool released = false; // the callback's state was freed: its thread has ended
    };
    auto probe = std::make_shared<Probe>();
    // Lives as long as the watcher's copy of the callback.
    struct Token {
        explicit Token(std::shared_ptr<Probe> probe) : probe(std::move(probe)) {}
        std::shared_ptr<Probe> probe;
        // Runs when the last copy of the callback is gone. The lock is released at the end of the
        // body, before the member lets go of the probe that owns the mutex.
        ~Token() {
            std::lock_guard lock(probe->mutex);
            probe->released = true;
            probe->changed.notify_all();
        }
    };
    auto token = std::make_shared<Token>(probe);
    // The callback needs the watcher's address, which exists only after construction. It is stored
    // before the first file is made, so the callback does not find it null.
    std::atomic<DirectoryWatcher*> self = nullptr;
    watcher = std::make_unique<DirectoryWatcher>(root, [token, &self](const std::string&, FileEventKind) {
        {
            // The inner block releases the lock before Stop is called, so nothing that Stop sets
            // off can block on the probe's mutex, which the token's destructor takes too.
            std::lock_guard lock(token->probe->mutex);
            ++token->probe->calls;
        }
        self.load()->Stop();
    });
    self = watcher.get();
    // Drops the test's own reference; from here only the watcher's callback keeps the token alive.
    token.reset();
    // Eight files give plenty of further changes that would raise the count if delivery went on
    // after the first call.
    Shell("for i in 1 2 3 4 5 6 7 8; do echo x > F$i; done");

    std::unique_lock lock(probe->mutex);
    // The callback holds `self` by reference, so the test must not leave this scope until the
    // callback is gone. The lock is held again after the wait, which covers reading `calls`.
    ASSERT_TRUE(probe->changed.wait_for(lock, Deadline, [&] { return probe->released; }));
    EXPECT_EQ(probe->calls, 1);
    EXPECT_FALSE(watcher->IsWatching());
}

TEST_F(DirectoryWatcherTest, AFailingCallbackIsReportedAndDeliveryGoesOn) {
    watcher = std::make_unique<DirectoryWatcher>(root, [log = log](const std::string& path, FileEventKind kind) {
        // Thrown before anything is recorded, so Bad.cs can be seen only in the error output.
        if (path == "Bad.cs") throw std::runtime_error("script table locked");
        log->Record(path, kind);
    });
    testing::internal::CaptureStderr();
    Shell("echo x > Bad.cs && echo x > Good.cs");
    // Good.cs is written after Bad.cs, so once it arrives the failure has already been reported.
    // Capturing ends before the checks, which leaves their own output visible.
    const bool delivered = log->WaitFor({"Good.cs", FileEventKind::Modified});
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(delivered);
    EXPECT_NE(errors.find("[DirectoryWatcher] The change callback failed for \"Bad.cs\": script table locked"),
              std::string::npos)
        << errors;
}

TEST_F(DirectoryWatcherTest, PathsThatCannotBeWatchedAreReportedAndLeaveTheWatcherInert) {
    std::ofstream(base / "plain.txt") << "x\n";
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {base / "Missing", "No such file or directory"},
        {base / "plain.txt", "not a directory"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        // Construction must neither throw nor fail silently: it says why on the error output and
        // leaves an object that does nothing.
        DirectoryWatcher inert(path, [log = log](const std::string& changed, FileEventKind kind) {
            log->Record(changed, kind);
        });
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(inert.IsWatching());
        // Compared as a whole, so a second message or any extra text fails too.
        EXPECT_EQ(errors, "[DirectoryWatcher] Cannot watch \"" + path.string() + "\": " + reason + "\n");
        // Must return even though watching never began.
        inert.Stop();
    }
    EXPECT_TRUE(log->Events().empty());
}

// What a checkout does to a folder of sources, and how else a folder comes back: in every case the
// watched directory is watched again, what it holds when it comes back is reported as added, and
// later changes in it (and in its folders) are reported as before.
TEST_F(DirectoryWatcherTest, AWatchedDirectoryThatComesBackIsWatchedAgain) {
    struct Case {
        const char* name;
        const char* remove; // run beside the watched directory
        const char* restore;
    };
    // In the third case the folder is gone and back within a single command, and "true" does
    // nothing. The watcher may then never find the name missing, yet it must still report both the
    // removal and the return.
    const Case cases[] = {
        {"removed, then made anew", "rm -r Scripts",
         "mkdir -p Scripts/Sub && echo 'class A {}' > Scripts/A.cs"},
        {"moved away, then moved back", "mv Scripts Away",
         "mkdir -p Away/Sub && echo 'class A {}' > Away/A.cs && mv Away Scripts"},
        {"removed and put back at once",
         "rm -r Scripts && mkdir -p Scripts/Sub && echo 'class A {}' > Scripts/A.cs", "true"},
        {"removed, then replaced by a folder renamed into its place", "rm -r Scripts",
         "mkdir -p Fresh/Sub && echo 'class A {}' > Fresh/A.cs && mv Fresh Scripts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Old is there when watching starts and is missing from the restored tree, so the watcher
        // has to take up the new contents rather than carry on with the old ones.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Old");
        // New logs for each case, so events from an earlier one cannot satisfy these waits. This
        // has to come before Start, which copies the pointers.
        log = std::make_shared<EventLog>();
        directoryLog = std::make_shared<DirectoryEventLog>();
        Start();

        testing::internal::CaptureStderr();
        ShellBeside(c.remove);
        // Waiting before the restore makes sure that the removal was noticed on its own, except in
        // the case that does both at once.
        const bool removed = directoryLog->WaitForCount(WatchedDirectoryEvent::Removed, 1);
        ShellBeside(c.restore);
        const bool restored = directoryLog->WaitForCount(WatchedDirectoryEvent::Restored, 1);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(removed && restored) << said;
        EXPECT_TRUE(watcher->IsWatching());
        // Either kind will do, since A.cs may be written before or after the folder is watched
        // again.
        EXPECT_TRUE(log->WaitUntil([](const std::vector<Event>& seen) {
            return EventLog::Contains(seen, {"A.cs", FileEventKind::Added}) ||
                   EventLog::Contains(seen, {"A.cs", FileEventKind::Modified});
        })) << Describe(log->Events());
        EXPECT_NE(said.find("[DirectoryWatcher] The watched directory \"" + root.string() +
                            "\" was removed; it is watched again if it comes back within 60 s\n"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("[DirectoryWatcher] The watched directory \"" + root.string() +
                            "\" is back; watching it again\n"),
                  std::string::npos)
            << said;

        // Changes a restored file and adds one in the restored subfolder, so the new tree has to
        // be watched below its top level as well.
        Shell("echo '// edit' >> A.cs && echo 'class B {}' > Sub/B.cs");
        ExpectEvent({"A.cs", FileEventKind::Modified});
        ExpectEvent({"Sub/B.cs", FileEventKind::Modified});
        // An exact comparison: one removal and one return, in that order and without repeats.
        EXPECT_EQ(directoryLog->Events(),
                  (std::vector<WatchedDirectoryEvent>{WatchedDirectoryEvent::Removed,
                                                      WatchedDirectoryEvent::Restored}));
        // Stopped before the next case deletes the folder, which this watcher would otherwise
        // report.
        watcher.reset();
    }
}

// Removed for good: after the wait it is said once that the directory is no longer watched, and a
// directory made under its name later is not. The wait costs no processor time.
TEST_F(DirectoryWatcherTest, AWatchedDirectoryThatDoesNotComeBackIsGivenUpOnce) {
    DirectoryWatcherOptions options;
    // Short enough for a test; with a check every 100 ms the watcher looks for the name about 15
    // times.
    options.returnWait = std::chrono::milliseconds(1500);
    options.returnCheckInterval = std::chrono::milliseconds(100);
    // Passes a copy, so returnWait can still be read below.
    Start(options);
    testing::internal::CaptureStderr();
    // A busy loop would use up most of the 1.5 s wait, far more than the 0.25 s allowed below. The
    // second reading comes before the folder is made again, so only the wait and the removal are
    // measured.
    const double processorBefore = ProcessorSeconds();
    std::filesystem::remove_all(root);
    const bool gaveUp = directoryLog->WaitForCount(WatchedDirectoryEvent::GivenUp, 1);
    const double processorUsed = ProcessorSeconds() - processorBefore;
    // The name comes back only after the watcher has given up, which must make no difference any
    // more.
    std::filesystem::create_directories(root);
    std::ofstream(root / "Late.cs") << "class Late {}\n";
    // Waits as long again, so that a watcher still looking would have had time to find the folder
    // and say so.
    std::this_thread::sleep_for(options.returnWait);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(gaveUp) << said;

    EXPECT_FALSE(watcher->IsWatching());
    EXPECT_EQ(directoryLog->Events(), (std::vector<WatchedDirectoryEvent>{WatchedDirectoryEvent::Removed,
                                                                          WatchedDirectoryEvent::GivenUp}));
    // The folder was empty when it was removed, so an entry here could only come from Late.cs.
    EXPECT_TRUE(log->Events().empty()) << Describe(log->Events());
    EXPECT_EQ(said, "[DirectoryWatcher] The watched directory \"" + root.string() +
                        "\" was removed; it is watched again if it comes back within 1500 ms\n"
                        "[DirectoryWatcher] The watched directory \"" +
                        root.string() + "\" did not come back within 1500 ms; it is no longer watched\n");
    // Looking for the name a few times a second, not in a loop.
    EXPECT_LT(processorUsed, 0.25) << "seconds of processor time while waiting";
    // Stopping must also work when the watcher has already given up by itself.
    watcher->Stop();
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// Several trees through one watcher: each change reaches the callback of its own tree, with its path
// relative to that tree; a tree that is not there is left out and the others are still watched; one
// tree going away leaves the others watched.
TEST_F(DirectoryWatcherTest, SeveralRootsEachReportToTheirOwnCallback) {
    const std::filesystem::path assets = base / "Assets";
    std::filesystem::create_directories(assets / "Sprites");
    auto assetLog = std::make_shared<EventLog>();
    // The position in this list is the number that IsWatching takes. The missing root keeps its
    // place as 1, so Assets stays 2.
    std::vector<WatchedRoot> roots;
    roots.push_back({root, [log = log](const std::string& path, FileEventKind kind) { log->Record(path, kind); }, {}});
    roots.push_back({base / "Missing", [](const std::string&, FileEventKind) {}, {}});
    roots.push_back({assets, [assetLog](const std::string& path, FileEventKind kind) { assetLog->Record(path, kind); },
                     {}});
    watcher = std::make_unique<DirectoryWatcher>(std::move(roots));
    // Without an index, one watched root is enough for true.
    ASSERT_TRUE(watcher->IsWatching());
    EXPECT_TRUE(watcher->IsWatching(0));
    EXPECT_FALSE(watcher->IsWatching(1));
    EXPECT_TRUE(watcher->IsWatching(2));

    Write("Player.cs", "a");
    std::ofstream(assets / "Sprites/hero.png") << "b";
    ExpectEvent({"Player.cs", FileEventKind::Modified});
    EXPECT_TRUE(assetLog->WaitFor({"Sprites/hero.png", FileEventKind::Modified})) << Describe(assetLog->Events());
    // Both changes have arrived in their own logs by now, so one that had gone to the wrong
    // callback is looked for after delivery, not before it.
    EXPECT_FALSE(EventLog::Contains(log->Events(), {"Sprites/hero.png", FileEventKind::Modified}));
    EXPECT_FALSE(EventLog::Contains(assetLog->Events(), {"Player.cs", FileEventKind::Modified}));

    // Takes away the first root while the watcher is running; the next file must still reach the
    // callback for Assets.
    std::filesystem::remove_all(root);
    std::ofstream(assets / "after.png") << "c";
    EXPECT_TRUE(assetLog->WaitFor({"after.png", FileEventKind::Modified})) << Describe(assetLog->Events());
    EXPECT_TRUE(watcher->IsWatching(2));
}

} // namespace
} // namespace vesk
