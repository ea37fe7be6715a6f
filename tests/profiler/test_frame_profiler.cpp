// The frame profiler's bookkeeping, the overlay's text and the trace file, with the real clock and
// a real file.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FrameProfiler.h"
#include "platform/TraceWriter.h"
#include "render/ProfilerOverlay.h"
#include "tests/support/GameFolder.h"

using namespace vesk;

namespace {

// Keeps what the profiler hands over, batch by batch.
struct Batches final : TraceSink {
    // Refers to a vector the test owns: SetTrace takes the sink itself by unique_ptr, so the test
    // has no handle left through which to ask it for the batches.
    std::vector<std::vector<ProfileSpan>>* kept;
    explicit Batches(std::vector<std::vector<ProfileSpan>>& kept) : kept(&kept) {}
    void Write(std::vector<ProfileSpan> spans) override { kept->push_back(std::move(spans)); }
};

// One frame as the engine runs it: two fixed steps of physics and audio, the scripts with their
// calls summed per class, the renderer with its passes, the swap.
void RunFrame(FrameProfiler& profiler) {
    profiler.BeginFrame(MonotonicNanoseconds());
    for (int step = 0; step < 2; ++step) {
        // A scope ends its span in its destructor, so the inner braces close physics before audio
        // opens. The two become siblings inside the fixed step instead of audio nesting in
        // physics.
        const ProfileScope fixed(&profiler, "fixed step", ProfileCategory::FixedStep);
        { const ProfileScope physics(&profiler, "physics"); }
        { const ProfileScope audio(&profiler, "audio"); }
    }
    {
        const ProfileScope scripts(&profiler, "scripts");
        // One reading serves as both start and end, which gives a zero-length span that lies
        // inside the scripts scope whatever the clock's resolution.
        const std::int64_t now = MonotonicNanoseconds();
        // The name holds quotes and a backslash so that the trace test can tell whether names are
        // escaped. The last argument is a ready-made piece of JSON, a member of the event's args
        // object.
        profiler.Add("Game.\"Quoted\"\\Class", ProfileCategory::Script, now, now, "\"calls\": 3");
    }
    {
        const ProfileScope renderer(&profiler, "renderer");
        { const ProfileScope batches(&profiler, "batches", ProfileCategory::Pass); }
        { const ProfileScope passes(&profiler, "render passes", ProfileCategory::Pass); }
    }
    { const ProfileScope swap(&profiler, "swap"); }
    FrameCounters counters;
    // Has to agree with the two turns of the loop above. The tests below look for these three
    // numbers in the frame summary, the overlay's text and the trace.
    counters.fixedSteps = 2;
    counters.entities = 5;
    counters.drawCalls = 9;
    profiler.EndFrame(MonotonicNanoseconds(), counters);
}

} // namespace

// RunFrame opens physics and audio twice, yet one row is expected for each, placed where the name
// first appeared. The fixed steps and the script class get no row of their own.
TEST(FrameProfiler, AFrameSumsRepeatedSystemsInTheFramesOrderWithinTheFrameTime) {
    FrameProfiler profiler;
    // No trace is set in this test, so showing the overlay is what makes the profiler record the
    // frame.
    profiler.overlayShown = true;
    RunFrame(profiler);
    const FrameSummary* frame = profiler.LastFrame();
    ASSERT_NE(frame, nullptr);
    struct Row {
        const char* name;
        bool part;
    };
    const Row expected[] = {{"physics", false},  {"audio", false},  {"scripts", false},
                            {"renderer", false}, {"batches", true}, {"render passes", true},
                            {"swap", false}};
    // Fatal on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(frame->systems.size(), std::size(expected));
    // Parts are kept apart from systems because their time is already in the renderer's row. With
    // a renderer of 4 ms holding parts of 1 and 2 ms, systems grows by 4 and parts by 3; one sum
    // would count those 3 ms twice.
    double systems = 0.0, parts = 0.0, renderer = 0.0;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(frame->systems[i].name, expected[i].name);
        EXPECT_EQ(frame->systems[i].part, expected[i].part) << expected[i].name;
        EXPECT_GE(frame->systems[i].milliseconds, 0.0);
        (expected[i].part ? parts : systems) += frame->systems[i].milliseconds;
        if (std::string(expected[i].name) == "renderer") renderer = frame->systems[i].milliseconds;
    }
    EXPECT_LE(systems, frame->frameMilliseconds);
    EXPECT_LE(parts, renderer);
    EXPECT_EQ(frame->counters.fixedSteps, 2);

    // The overlay's text: the rows in that order, parts indented, then the counters.
    const std::vector<std::string> lines = ProfilerOverlay(profiler).Lines();
    ASSERT_EQ(lines.size(), 1 + std::size(expected) + 3);
    // Searching backwards from position 0 can match at the very start and nowhere else, so a
    // result of 0 means the line begins with this text.
    EXPECT_EQ(lines[0].rfind("frame ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("fixed steps 2"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("physics ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[5].rfind("  batches ", 0), 0u) << lines[5];
    EXPECT_EQ(lines[8].rfind("systems ", 0), 0u) << lines[8];
    EXPECT_NE(lines[9].find("entities 5"), std::string::npos) << lines[9];
    EXPECT_NE(lines[9].find("draw calls 9"), std::string::npos) << lines[9];
}

TEST(FrameProfiler, NothingIsTimedWhileItDoesNotRecordAndTheHistoryKeepsTheLastFrames) {
    FrameProfiler profiler;
    std::vector<std::vector<ProfileSpan>> kept;
    EXPECT_FALSE(profiler.Recording());
    {
        // Not recording: a scope neither opens a span nor reaches a sink.
        const ProfileScope idle(&profiler, "physics");
        const ProfileScope none(nullptr, "physics");
    }
    profiler.SetTrace(std::make_unique<Batches>(kept));
    ASSERT_TRUE(profiler.Recording());
    // Five frames more than the history holds, so the count below shows the oldest being dropped
    // while the sink still receives them all.
    for (std::size_t frame = 0; frame < FrameProfiler::HistoryLength + 5; ++frame)
        RunFrame(profiler);
    EXPECT_EQ(profiler.FrameCount(), FrameProfiler::HistoryLength);
    ASSERT_EQ(kept.size(), FrameProfiler::HistoryLength + 5) << "one batch per frame";
    // A batch is one frame: its own span first, then the others in the order they started, nested.
    for (const auto& batch : kept) {
        ASSERT_FALSE(batch.empty());
        EXPECT_EQ(batch[0].Name(), "frame");
        // Starts at 1 because each span is compared with the one before it, and span 0 is the
        // frame that encloses the rest.
        for (std::size_t i = 1; i < batch.size(); ++i) {
            EXPECT_GE(batch[i].start, batch[i - 1].start);
            EXPECT_GE(batch[i].start, batch[0].start);
            EXPECT_LE(batch[i].end, batch[0].end);
            EXPECT_GE(batch[i].depth, 1u);
        }
    }
    // The number follows from how many frames the loop ran, so it has to be changed together with
    // HistoryLength.
    EXPECT_NE(kept.back()[0].args.find("\"frame\": 244"), std::string::npos) << kept.back()[0].args;

    // Work outside frames (a reload between frames) reaches the sink as each outermost span ends.
    kept.clear();
    {
        // This is the outermost span. The phases object is declared after it and so destroyed
        // first, which ends "unload" before the reload itself ends and the three spans go out as
        // one batch.
        const ProfileScope reload(&profiler, "script reload", ProfileCategory::Reload);
        ProfilePhases phases(&profiler, ProfileCategory::Reload);
        phases.Next("build");
        // Starting a phase ends the one before it, so "build" must be over by the time "unload"
        // starts. The last phase is ended by the destructor.
        phases.Next("unload");
    }
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 3u);
    EXPECT_EQ(kept[0][0].Name(), "script reload");
    EXPECT_EQ(kept[0][1].Name(), "build");
    EXPECT_EQ(kept[0][2].Name(), "unload");
    EXPECT_LE(kept[0][1].end, kept[0][2].start);
    EXPECT_LE(kept[0][2].end, kept[0][0].end);
}

TEST(FrameProfiler, ASpanLeftOpenByASceneChangeEndsWithItsFrame) {
    FrameProfiler profiler;
    std::vector<std::vector<ProfileSpan>> kept;
    profiler.SetTrace(std::make_unique<Batches>(kept));
    profiler.BeginFrame(MonotonicNanoseconds());
    // Begin is called directly, with no matching end, because a ProfileScope would close the span
    // by itself.
    profiler.Begin("scripts", ProfileCategory::System);
    profiler.EndFrame(MonotonicNanoseconds(), {});
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 2u);
    // The two ends are exactly equal: the open span is given the frame's own end time and not a
    // clock reading of its own.
    EXPECT_EQ(kept[0][1].end, kept[0][0].end);
}

TEST(TraceWriter, TheFileIsTraceEventJsonWithOneCompleteEventPerSpan) {
    GameFolder folder;
    const std::string path = (folder.Root() / "trace.json").string();
    {
        FrameProfiler profiler;
        std::unique_ptr<TraceWriter> writer = TraceWriter::Open(path);
        ASSERT_TRUE(writer);
        profiler.SetTrace(std::move(writer));
        for (int frame = 0; frame < 3; ++frame)
            RunFrame(profiler);
        // Takes the writer out of the profiler before the file is read back, since the parse below
        // needs a complete JSON document.
        profiler.SetTrace(nullptr);
    }
    rapidjson::Document trace;
    trace.Parse(ReadFile(path).c_str());
    ASSERT_FALSE(trace.HasParseError()) << ReadFile(path);
    ASSERT_TRUE(trace.HasMember("traceEvents"));
    const auto& events = trace["traceEvents"];
    int frames = 0;
    bool sawClass = false;
    for (const auto& event : events.GetArray()) {
        const std::string phase = event["ph"].GetString();
        // Metadata events carry no duration. They are passed over before "dur" is read, because
        // rapidjson asserts on a missing member.
        if (phase == "M") continue;
        EXPECT_EQ(phase, "X");
        EXPECT_GE(event["dur"].GetDouble(), 0.0);
        EXPECT_GE(event["ts"].GetDouble(), 0.0);
        const std::string name = event["name"].GetString();
        if (name == "frame") {
            ++frames;
            EXPECT_EQ(event["args"]["fixed steps"].GetInt(), 2);
            EXPECT_EQ(event["args"]["draw calls"].GetInt(), 9);
        }
        if (std::string(event["cat"].GetString()) == "script") {
            sawClass = true;
            // The parser has undone the escaping, so equality with the original name shows that
            // quotes and backslash survived the round trip.
            EXPECT_EQ(name, "Game.\"Quoted\"\\Class");
            EXPECT_EQ(event["args"]["calls"].GetInt(), 3);
        }
    }
    EXPECT_EQ(frames, 3);
    // Without this flag the checks on the script event could pass by never having run.
    EXPECT_TRUE(sawClass);
}

TEST(TraceWriter, AFileThatCannotBeMadeIsReportedAndGivesNoWriter) {
    EXPECT_EQ(TraceWriter::Open("/nonexistent-folder/trace.json"), nullptr);
}
