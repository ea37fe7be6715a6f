// Saving a script of a running game rebuilds it with the real build tool and swaps the new code in,
// on a real game folder watched through inotify.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/Memory.h"
#include "scene/SceneManager.h"
#include "scripting/HotReload.h"
#include "scripting/ScriptHost.h"
#include "tests/hot_reload/HotReloadGame.h"
#include "tests/support/RunningGame.h"

using namespace vesk;
using namespace std::chrono_literals;
using reload::Game;

namespace fs = std::filesystem;

namespace {

// GoogleTest owns this object and runs SetUp once before the tests of the program, so they share
// one game and one script folder. What a test leaves behind is what the next one finds, and so the
// fixture reads the current version and does not assume one.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(Game::Start(problem)) << problem;
    }
    void TearDown() override { Game::Stop(); }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Long enough for any build here; a test that passes never waits for it.
constexpr auto BuildTimeout = 30s;
// After a reload, how long further frames run to show that no second reload follows.
constexpr auto Settle = 400ms;

// T must be trivially copyable and at most 16 bytes long. ASSERT macros need a void function, so a
// missing instance or field is recorded as a failure and the function still returns a value.
template <typename T> T Field(const std::string& name) {
    unsigned char buffer[16] = {};
    // The instance is looked up on each call, since a reload or a scene change may have put
    // another one in its place.
    auto instance = ScriptHost::GetInstance(Game::Probe());
    EXPECT_TRUE(instance && instance->ReadField(name, buffer)) << name;
    T value{};
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}

void SetField(const std::string& name, std::int32_t value) {
    unsigned char buffer[16] = {};
    std::memcpy(buffer, &value, sizeof value);
    auto instance = ScriptHost::GetInstance(Game::Probe());
    ASSERT_TRUE(instance && instance->WriteField(name, buffer));
}

// Writes in place: an existing file is truncated, then closed at the end of the statement. Missing
// folders are made first.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// What the standard output and error descriptors receive while it lives (the build tool's too).
class DescriptorCapture {
public:
    // The redirection is done on the descriptors because a child process inherits those, whereas
    // swapping the buffer of std::cout would miss its output.
    DescriptorCapture() : file(Game::Root() / "captured.txt") {
        // Text still buffered from before must go to the old target, or it would turn up in the
        // capture.
        Flush();
        savedOut = dup(STDOUT_FILENO);
        savedErr = dup(STDERR_FILENO);
        // Both streams share this one open file and so one write position. Their text lands in the
        // order of writing, which the check that compiler errors come first depends on.
        const int target = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(target, STDOUT_FILENO);
        dup2(target, STDERR_FILENO);
        close(target);
    }
    ~DescriptorCapture() { Restore(); }
    // Ends the capture before reading, so all buffered text is in the file and later assertion
    // messages reach the real output again.
    std::string Text() {
        Restore();
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    static void Flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }
    void Restore() {
        // Both Text and the destructor come here; a savedOut of -1 says that the descriptors have
        // already been put back.
        if (savedOut < 0) return;
        // Flushed while the descriptors still point at the file, so the last captured text does
        // not escape to the real output.
        Flush();
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        close(savedOut);
        close(savedErr);
        savedOut = savedErr = -1;
    }
    fs::path file;
    int savedOut = -1;
    int savedErr = -1;
};

class HotReload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Game::Probe(), NoEntity);
        Game::RunFor(50ms);
        // The counts keep growing over the whole process, so tests compare with this starting
        // point and not with fixed numbers.
        before = GetHotReloadCounts();
        version = Field<std::int32_t>("version");
        ASSERT_GT(version, 0);
    }

    // Waits for the next reload, then runs on to see that it stays the only one.
    void ExpectOneReload() {
        // Ends at the first reload; the equality check after the settling time then catches a
        // second one. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(Game::RunUntil([&] { return GetHotReloadCounts().reloads > before.reloads; }, BuildTimeout));
        Game::RunFor(Settle);
        EXPECT_EQ(GetHotReloadCounts().reloads, before.reloads + 1);
        EXPECT_EQ(GetHotReloadCounts().failures, before.failures);
    }
    void ExpectRunning(int expected) {
        const std::int32_t updates = Field<std::int32_t>("updates");
        Game::RunFor(20ms);
        EXPECT_EQ(Field<std::int32_t>("version"), expected);
        EXPECT_GT(Field<std::int32_t>("updates"), updates) << "OnUpdate runs every frame";
    }

    HotReloadCounts before;
    int version = 0;
};

} // namespace

TEST_F(HotReload, AnEditInPlaceRunsTheNewCodeKeepsWhatTheGameChangedAndCallsNoOnInit) {
    EXPECT_EQ(Field<std::int32_t>("inits"), 1);
    EXPECT_EQ(Field<std::int32_t>("stored"), 7);
    SetField("stored", 99); // a value the old instance had at run time
    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1));
    ExpectOneReload();
    ExpectRunning(version + 1);
    EXPECT_EQ(Field<std::int32_t>("stored"), 99) << "the old instance's value, which the game changed";
    EXPECT_EQ(Field<std::int32_t>("inits"), 1) << "OnInit is not called again; its count is kept";
}

TEST_F(HotReload, AFieldTheGameNeverChangedStartsFromTheSceneAgain) {
    EXPECT_EQ(Field<std::int32_t>("stored"), 7);
    // The numbers tell the possible sources apart: 7 is the scene's value, 5 the new initialiser,
    // and 0 would be a field that nobody set.
    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1, "", "5"));
    ExpectOneReload();
    EXPECT_EQ(Field<std::int32_t>("stored"), 7) << "the scene's value beats the new initialiser";
}

TEST_F(HotReload, ASaveByRenamingANewFileOverTheOldOneReloadsOnce) {
    // The temporary file is in the watched folder as well, so writing it must not count as a
    // reload of its own.
    const fs::path temporary = Game::Sources() / "Probe.cs.saving";
    Write(temporary, reload::ProbeSource(version + 1));
    fs::rename(temporary, Game::Sources() / "Probe.cs");
    ExpectOneReload();
    ExpectRunning(version + 1);
}

TEST_F(HotReload, ASaveByDeletingTheFileAndCreatingItAgainReloadsOnce) {
    fs::remove(Game::Sources() / "Probe.cs");
    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1));
    ExpectOneReload();
    ExpectRunning(version + 1);
}

TEST_F(HotReload, AScriptSavedIntoANewSubfolderReloadsOnce) {
    // The version makes the names new for this run of the game: at version 3 the file is
    // Folder3/Deeper/Fresh3.cs. Two levels of folders appear at once, and the file follows
    // immediately.
    const std::string name = "Fresh" + std::to_string(version);
    Write(Game::Sources() / ("Folder" + std::to_string(version)) / "Deeper" / (name + ".cs"),
          "using ScriptCore;\nnamespace Reload { public class " + name + " : Entity { } }\n");
    ExpectOneReload();
    EXPECT_TRUE(ScriptHost::HasClass("Reload." + name));
    ExpectRunning(version);
}

TEST_F(HotReload, CreatingOrDeletingFilesAloneCausesNoReload) {
    Write(Game::Sources() / "Empty.cs", "");
    Write(Game::Sources() / "notes.txt", "not a script\n");
    fs::create_directories(Game::Sources() / "Later");
    if (fs::exists(Game::Sources() / "Spare.cs")) fs::remove(Game::Sources() / "Spare.cs");
    fs::remove(Game::Sources() / "Empty.cs");
    // There is no event to wait for when nothing should happen, so frames run for a fixed time,
    // well beyond the usual settling time.
    Game::RunFor(1000ms);
    EXPECT_EQ(GetHotReloadCounts().reloads, before.reloads);
    EXPECT_EQ(GetHotReloadCounts().failures, before.failures);
    ExpectRunning(version);
}

TEST_F(HotReload, ACompileErrorKeepsTheOldCodeRunningAndTellsWhereAndAFixReloads) {
    std::string output;
    {
        DescriptorCapture capture;
        Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1, "        int broken = ;\n"));
        const bool failed =
            Game::RunUntil([&] { return GetHotReloadCounts().failures > before.failures; }, BuildTimeout);
        // Runs on after the failure to show that the same broken source is not built again and
        // again; the count below must have risen by exactly one.
        Game::RunFor(Settle);
        output = capture.Text();
        ASSERT_TRUE(failed) << output;
    }
    // The 12 is the line where ProbeSource puts the extra member. Adding or removing lines above
    // that place in the source moves this number.
    EXPECT_NE(output.find("Probe.cs(12,"), std::string::npos) << output;
    EXPECT_NE(output.find("error CS"), std::string::npos) << output;
    EXPECT_NE(output.find("Failed to build managed scripts!"), std::string::npos) << output;
    EXPECT_LT(output.find("error CS"), output.find("Failed to build managed scripts!"))
        << "the errors come first";
    EXPECT_EQ(GetHotReloadCounts().reloads, before.reloads);
    EXPECT_EQ(GetHotReloadCounts().failures, before.failures + 1);
    ExpectRunning(version);

    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 2));
    // ExpectOneReload does not fit here: it wants the failure count unchanged since SetUp, and
    // this test has already raised it by one.
    ASSERT_TRUE(Game::RunUntil([&] { return GetHotReloadCounts().reloads > before.reloads; }, BuildTimeout));
    ExpectRunning(version + 2);
}

TEST_F(HotReload, ASaveBetweenScenesIsReloadedWhenTheNextSceneRuns) {
    RunningGame().scenes.ExitCurrentScene();
    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1));
    // Gives the watcher time to see the save while no scene runs, so the reload after LoadScene
    // shows that the change was remembered.
    Game::RunFor(500ms);
    EXPECT_EQ(GetHotReloadCounts().reloads, before.reloads) << "no scene, no instances to bind";
    Game::LoadScene();
    ExpectOneReload();
    ExpectRunning(version + 1);
}

// The second save lands while the first one's build runs (the build takes far longer than the
// wait), so the first build cannot have it: the game must end up running the second.
TEST_F(HotReload, ASaveDuringTheBuildIsBuiltAfterIt) {
    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1));
    // The main thread is busy running frames, so the second save needs a thread of its own. It
    // only writes the file and touches no game state.
    std::thread secondSave([&] {
        std::this_thread::sleep_for(150ms);
        Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 2));
    });
    const bool ran = Game::RunUntil([&] { return Field<std::int32_t>("version") == version + 2; }, BuildTimeout);
    // Joined before the assertion: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process.
    secondSave.join();
    ASSERT_TRUE(ran);
    // How many reloads it takes to get here depends on timing, so counting begins only once the
    // second version runs.
    const std::uint64_t reloads = GetHotReloadCounts().reloads;
    Game::RunFor(Settle);
    EXPECT_EQ(GetHotReloadCounts().reloads, reloads);
    EXPECT_EQ(GetHotReloadCounts().failures, before.failures);
    ExpectRunning(version + 2);
}

// What a checkout does: the script folder goes, and comes back with other sources. The game
// runs what came back, and a save after that reloads as before.
TEST_F(HotReload, TheScriptFolderRemovedAndPutBackRunsWhatCameBackAndLaterSaves) {
    const fs::path kept = Game::Root() / "kept-sources";
    // Clears what an earlier run may have left, since fs::copy reports an error for a file that
    // already exists.
    fs::remove_all(kept);
    fs::copy(Game::Sources(), kept, fs::copy_options::recursive);
    std::string output;
    {
        DescriptorCapture capture;
        fs::remove_all(Game::Sources());
        // Frames run while the folder is gone, so the game meets its absence and not just a quick
        // exchange.
        Game::RunFor(300ms);
        fs::copy(kept, Game::Sources(), fs::copy_options::recursive);
        Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 1));
        // Waits for the version and not for a count, as the copied files and the new probe may be
        // built together or one after the other. Field also records a failure if the probe has no
        // instance at any poll.
        const bool ran =
            Game::RunUntil([&] { return Field<std::int32_t>("version") == version + 1; }, BuildTimeout);
        output = capture.Text();
        ASSERT_TRUE(ran) << output;
    }
    EXPECT_NE(output.find("\" is back; watching it again"), std::string::npos) << output;
    EXPECT_TRUE(IsHotReloadWatching());

    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(version + 2));
    ASSERT_TRUE(Game::RunUntil([&] { return Field<std::int32_t>("version") == version + 2; }, BuildTimeout));
    ExpectRunning(version + 2);
}

TEST_F(HotReload, TwentyReloadsInARowKeepMemoryFlatAndTheGameRunning) {
    // One reload comes before the first measurement, so what is allocated only once does not count
    // as growth.
    Write(Game::Sources() / "Probe.cs", reload::ProbeSource(++version));
    ExpectOneReload();
    const long start = ResidentKilobytes();
    for (int i = 0; i < 20; ++i) {
        const std::uint64_t reloads = GetHotReloadCounts().reloads;
        Write(Game::Sources() / "Probe.cs", reload::ProbeSource(++version));
        // Waiting for each reload before the next save keeps two saves from being merged into one
        // build.
        ASSERT_TRUE(Game::RunUntil([&] { return GetHotReloadCounts().reloads > reloads; }, BuildTimeout)) << i;
    }
    ExpectRunning(version);
    const long end = ResidentKilobytes();
    RecordProperty("ResidentKilobytesAfterFirstReload", std::to_string(start));
    RecordProperty("ResidentKilobytesAfterTwentyMore", std::to_string(end));
    // Allows five percent of growth: from 200000 kB at the start, up to 210000 kB passes.
    EXPECT_LE(end, start + start / 20) << "resident " << start << " kB after the first reload, " << end
                                       << " kB after twenty more";
    EXPECT_EQ(GetHotReloadCounts().failures, before.failures);
}
