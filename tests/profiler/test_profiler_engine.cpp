// The profiler on the real engine: the overlay on screen (the window's pixels read back) and the
// trace of the demo game, checked as the trace viewers read it.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GameFolder.h"
#include "tests/support/XSession.h"

using namespace std::chrono_literals;

namespace {

// The engine may run at a few frames per second on a loaded machine: every wait is generous.
constexpr auto Patience = 60s;
// Timestamps are written in microseconds with three decimals.
constexpr double Rounding = 0.002;

// Three bytes per pixel, rows from the top down as PPM stores them, so y = 0 is the top of the
// window, unlike pixels read through OpenGL.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // In a picture 640 wide, pixel (2, 1) starts at byte (1 * 640 + 2) * 3 = 1926. The coordinates
    // must lie inside the picture.
    const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Has ImageMagick write the window as a binary PPM and reads that back. A failed command, an
// unexpected header or too few pixel bytes all give nullopt, so a caller has to test the result
// before using it.
std::optional<Picture> Screenshot(const XSession& x, const std::string& window,
                                  const std::filesystem::path& file) {
    if (x.Run("/usr/bin/import -window " + window + " -depth 8 ppm:" + file.string()).status != 0)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    // A maximum of 255 means one byte per channel, which the size computed below relies on.
    if (!(in >> magic >> picture.width >> picture.height >> maximum) || magic != "P6" || maximum != 255)
        return std::nullopt;
    // Exactly one whitespace byte separates the header from the pixels, and the extraction above
    // stops in front of it. Left in place, it would shift the whole picture by one byte; skipping
    // whitespace in general could swallow pixel values that look like it.
    in.get();
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!in.read(reinterpret_cast<char*>(picture.rgb.data()),
                 static_cast<std::streamsize>(picture.rgb.size())))
        return std::nullopt;
    return picture;
}

// The upper bounds are exclusive: {0, 0, 240, 150} covers 240 x 150 = 36000 pixels.
struct Area {
    int x0, y0, x1, y1;
};

// Averages the absolute difference over pixels and channels, on a scale of 0 to 255. For two
// pixels of which one differs by 30 in each channel, the sum is 90 and the result 90 / (3 * 2) =
// 15.
double MeanDifference(const Picture& a, const Picture& b, Area area) {
    double sum = 0;
    long count = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c]));
    // An empty area counts as the largest possible difference, so a check that two pictures agree
    // cannot pass on nothing.
    return count ? sum / (3.0 * count) : 255.0;
}

// The test is a plain function pointer, so a lambda passed here must not capture anything. Its
// bool result adds 0 or 1.
int CountPixels(const Picture& picture, Area area, bool (*test)(const std::uint8_t*)) {
    int count = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            count += test(picture.At(x, y));
    return count;
}

// Counts by searching the text instead of parsing it, because the tests call this while the engine
// is still writing and the file may stop in the middle of an event. The search text has to match
// the writer's spacing exactly.
std::size_t FramesIn(const std::filesystem::path& trace) {
    const std::string text = ReadFile(trace);
    std::size_t count = 0;
    for (std::size_t at = text.find("\"cat\": \"frame\""); at != std::string::npos;
         at = text.find("\"cat\": \"frame\"", at + 1))
        ++count;
    return count;
}

// Times are in microseconds, with the end computed as start plus duration. A counter of -1 means
// that the event carried none.
struct Event {
    std::string name, category;
    double start = 0, end = 0;
    int drawCalls = -1, fixedSteps = -1;
};

// A frame's event and the events inside it, in file order.
struct TracedFrame {
    Event frame;
    // Holds events of any depth in one flat list: a fixed step and the physics inside it are both
    // entries here.
    std::vector<Event> inside;
};

// The trace's frames, after checking that the file is trace-event JSON of complete events, that
// frames follow each other without overlapping and that the events of each frame lie nested in it
// in the order they started. `outside` receives the events between frames (scene loads, reloads).
std::vector<TracedFrame> ReadFrames(const std::filesystem::path& path,
                                    std::vector<Event>* outside = nullptr) {
    rapidjson::Document trace;
    const std::string text = ReadFile(path);
    trace.Parse(text.c_str());
    EXPECT_FALSE(trace.HasParseError()) << "not JSON: " << path;
    // Returns an empty list so that the caller's own check on the frame count fails. The fatal
    // assertions of googletest cannot be used here, as they need a function returning void.
    if (trace.HasParseError() || !trace.IsObject() || !trace.HasMember("traceEvents")) return {};
    std::vector<TracedFrame> frames;
    std::vector<Event> open; // the enclosing events of the current one
    for (const auto& value : trace["traceEvents"].GetArray()) {
        if (std::string(value["ph"].GetString()) == "M") continue;
        EXPECT_EQ(std::string(value["ph"].GetString()), "X");
        Event event{value["name"].GetString(), value["cat"].GetString(), value["ts"].GetDouble(),
                    value["ts"].GetDouble() + value["dur"].GetDouble()};
        // The presence of "draw calls" is taken to mean that "fixed steps" is there as well.
        if (value.HasMember("args") && value["args"].HasMember("draw calls")) {
            event.drawCalls = value["args"]["draw calls"].GetInt();
            event.fixedSteps = value["args"]["fixed steps"].GetInt();
        }
        // Drops the events that are over when this one starts, leaving its ancestors. The
        // tolerance covers rounded times: if the last event ends at 100.001 and this one starts at
        // 100.000, it is popped and the two count as neighbours, not as parent and child.
        while (!open.empty() && event.start >= open.back().end - Rounding)
            open.pop_back();
        if (!open.empty()) {
            EXPECT_GE(event.start, open.back().start - Rounding)
                << event.name << " starts before " << open.back().name;
            // Checking against the innermost open event is enough, since that one was checked
            // against its own parent when it was read.
            EXPECT_LE(event.end, open.back().end + Rounding)
                << event.name << " is not nested in " << open.back().name;
        }
        if (event.category == "frame") {
            // The message is built just when the check fails, which is when the list has an
            // element, so back() is valid there.
            EXPECT_TRUE(open.empty()) << "a frame inside " << open.back().name;
            if (!frames.empty()) {
                EXPECT_GE(event.start, frames.back().frame.end - Rounding) << "frames overlap";
            }
            frames.push_back({event, {}});
        } else if (!frames.empty() && event.start < frames.back().frame.end) {
            // Relies on file order: an event belongs to the latest frame if it starts before that
            // frame's end. Those read before any frame, or starting after the latest has ended, go
            // to the outside list.
            frames.back().inside.push_back(event);
        } else if (outside) {
            outside->push_back(event);
        }
        // Pushed after the checks, so that an event is compared with its ancestors and not with
        // itself.
        open.push_back(event);
    }
    return frames;
}

// Adds the "system" category alone. Fixed steps enclose physics and audio, while passes and script
// classes lie within systems, so adding those too would count the same time twice.
double SystemsTime(const TracedFrame& frame) {
    double sum = 0;
    for (const Event& event : frame.inside)
        if (event.category == "system") sum += event.end - event.start;
    return sum;
}

void LinkDemo(const GameFolder& game) {
    const std::filesystem::path demo = VESK_GAME_DIR;
    // The entry has to go before the demo's folder can be linked under the same name. This call
    // removes a link or an empty directory and throws on a full one, so LinkDemo must run before
    // anything is written into Assets.
    std::filesystem::remove(game.Root() / "Assets");
    game.Link("Assets", demo / "Assets");
    game.Link("SandBoxProject", demo / "SandBoxProject");
    game.Link("bin/Shaders", demo / "bin/Shaders");
}

} // namespace

TEST(ProfilerEngine, ATraceOfTheDemoHoldsEveryFramesSystemsNestedAndInOrder) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    LinkDemo(game);
    // The "Profile" setting records from the start of the engine, which is how the first scene's
    // load gets into the trace. Its path is relative to the bin folder, so the file lands in the
    // game folder's root.
    game.WriteConfig(
        R"({"Title": "Quillfern", "Width": 480, "Height": 270, "Scene": "../Assets/Scenes/Main.scene",
                         "Fullscreen": false, "Graphics Quality": "High", "Physics Solver": "Stable",
                         "Profile": "../trace.json"})");
    const std::filesystem::path tracePath = game.Root() / "trace.json";
    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window) << engine.ErrorOutput();
    // Waits for frames in the file and not for a time, so a slow machine just takes longer. Asking
    // for 130 leaves a margin over the 120 required below.
    ASSERT_TRUE(WaitUntil([&] { return FramesIn(tracePath) >= 130; }, Patience)) << engine.ErrorOutput();
    // Asks the window manager to close the window, so the engine shuts down by itself and can
    // finish the trace. The file is read after the process has exited.
    x.Run("wmctrl -i -c " + *window);
    ASSERT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();
    EXPECT_NE(engine.ErrorOutput().find("[Profiler] Trace of "), std::string::npos) << engine.ErrorOutput();

    std::vector<Event> outside;
    const std::vector<TracedFrame> frames = ReadFrames(tracePath, &outside);
    ASSERT_GE(frames.size(), 120u);
    // The first scene's load comes before the first frame, phase by phase.
    std::set<std::string> loadPhases;
    for (const Event& event : outside)
        if (event.category == "scene load") loadPhases.insert(event.name);
    for (const char* phase : {"scene load", "read scene file", "load entities", "start systems"})
        EXPECT_TRUE(loadPhases.count(phase)) << phase;

    // Physics and audio are missing on purpose: they run once per fixed step, so a frame may hold
    // them several times or not at all, and they are counted separately below.
    const std::vector<std::string> everyFrame = {"video players",  "scripts",    "cameras",
                                                 "state machines", "transforms", "UI",
                                                 "renderer",       "animations", "swap"};
    int checked = 0;
    for (const TracedFrame& frame : frames) {
        // A frame whose script changed the scene ends early, by design.
        const bool changedScene = std::any_of(frame.inside.begin(), frame.inside.end(),
                                              [](const Event& e) { return e.category == "scene load"; });
        if (changedScene) continue;
        ++checked;
        std::vector<std::string> order;
        int fixedSteps = 0, physics = 0, audio = 0, scriptClasses = 0;
        for (const Event& event : frame.inside) {
            if (event.category == "system" && (event.name == "physics" || event.name == "audio"))
                ++(event.name == "physics" ? physics : audio);
            else if (event.category == "system")
                order.push_back(event.name);
            fixedSteps += event.category == "fixed step";
            scriptClasses += event.category == "script";
        }
        // The engine's systems in the frame's order, each once (a system added later may sit
        // between them).
        std::size_t next = 0;
        // Matches the expected names as a subsequence. An unknown system between two of them
        // leaves next where it is, but if cameras ran before scripts, next would stay at cameras
        // after scripts had matched and end at 2 instead of 9.
        for (const std::string& name : order)
            if (next < everyFrame.size() && name == everyFrame[next]) ++next;
        EXPECT_EQ(next, everyFrame.size()) << "frame at " << frame.frame.start;
        // The subsequence match does not notice repeats; a set smaller than the list does.
        EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size())
            << "frame at " << frame.frame.start;
        // A frame without a fixed step is valid: all three counts are then 0.
        EXPECT_EQ(fixedSteps, frame.frame.fixedSteps);
        EXPECT_EQ(physics, fixedSteps);
        EXPECT_EQ(audio, fixedSteps);
        EXPECT_GE(scriptClasses, 1) << "the demo's script classes, summed per class";
        EXPECT_LE(SystemsTime(frame), frame.frame.end - frame.frame.start + Rounding);
    }
    // Guards against a run in which so many frames were skipped that the checks above prove
    // little.
    EXPECT_GE(checked, 100);
}

TEST(ProfilerEngine, F3ShowsTheOverlayOverTheFrameAndHiddenItDrawsNothing) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    // "Profiler" enables the two keys without starting a trace; recording begins with F4.
    game.WriteConfig(
        R"({"Title": "Overlay", "Width": 640, "Height": 360, "Scene": "../Assets/Scenes/Empty.scene",
                         "Fullscreen": false, "Graphics Quality": "High", "Profiler": true})");
    game.Write("Assets/Scenes/Empty.scene", R"({"Entities": []})");
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    const std::filesystem::path tracePath = game.Root() / "trace.json";
    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window) << engine.ErrorOutput();
    x.Run("xdotool windowfocus --sync " + *window);
    // Sets the focus again for each key, so that it reaches the engine's window even if the focus
    // has moved meanwhile.
    auto press = [&](const char* key) { x.Run("xdotool windowfocus --sync " + *window + " key " + key); };
    // Measures waiting in traced frames, so that the engine has had frames in which to read a key
    // and draw its effect. This works while a trace is being recorded and would time out
    // otherwise.
    auto framesGrowBy = [&](std::size_t more) {
        const std::size_t before = FramesIn(tracePath);
        return WaitUntil([&] { return FramesIn(tracePath) >= before + more; }, Patience);
    };

    press("F4");
    // The recording must be running before framesGrowBy can see any progress.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return engine.ErrorOutput().find("Recording a trace into ../trace.json") != std::string::npos;
        },
        Patience))
        << engine.ErrorOutput();
    ASSERT_TRUE(framesGrowBy(20));
    const auto hidden = Screenshot(x, *window, game.Root() / "hidden.ppm");
    press("F3");
    ASSERT_TRUE(framesGrowBy(20));
    const auto shown = Screenshot(x, *window, game.Root() / "shown.ppm");
    // Hides the overlay again for at least 20 frames, which gives the trace its third stretch of
    // draw calls.
    press("F3");
    ASSERT_TRUE(framesGrowBy(20));
    press("F4");
    // Waits for the trace to be reported while the window is still open, so that it is F4 that
    // ends it and not the shutdown.
    ASSERT_TRUE(WaitUntil(
        [&] { return engine.ErrorOutput().find("[Profiler] Trace of ") != std::string::npos; }, Patience))
        << engine.ErrorOutput();
    x.Run("wmctrl -i -c " + *window);
    EXPECT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();

    // On screen: the panel darkens the top-left corner and shows white text and green bars; the rest
    // of the picture is untouched.
    ASSERT_TRUE(hidden && shown);
    ASSERT_EQ(shown->width, 640);
    EXPECT_GT(MeanDifference(*hidden, *shown, {0, 0, 240, 150}), 40.0);
    EXPECT_LT(MeanDifference(*hidden, *shown, {400, 220, 640, 360}), 1.0);
    const auto white = [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
    const auto green = [](const std::uint8_t* p) { return p[1] > 150 && p[0] < 120 && p[2] < 120; };
    // Starts at row 40, below the graph's 36 rows, so that nothing in the graph can count as text.
    EXPECT_GT(CountPixels(*shown, {0, 40, 240, 150}, white), 200) << "the text";
    // Bars may be green or red, and both colours count towards the 20 pixels, so the check does
    // not depend on which colour the frames got.
    EXPECT_GT(CountPixels(*shown, {0, 0, 248, 36}, green) +
                  CountPixels(*shown, {0, 0, 248, 36},
                              [](const std::uint8_t* p) { return p[0] > 150 && p[1] < 120 && p[2] < 120; }),
              20)
        << "the graph's bars";

    // In the trace: hidden frames make no draw call of the overlay, shown ones exactly one more.
    const std::vector<TracedFrame> frames = ReadFrames(tracePath);
    ASSERT_GE(frames.size(), 60u);
    // Frames with 5, 5, 6, 6, 5 draw calls give the runs 5, 6, 5. Exactly three runs also shows
    // that the count stayed steady within each stretch.
    std::vector<int> runs; // the draw calls of each run of frames with the same count
    for (const TracedFrame& frame : frames) {
        if (runs.empty() || runs.back() != frame.frame.drawCalls) runs.push_back(frame.frame.drawCalls);
        EXPECT_LE(SystemsTime(frame), frame.frame.end - frame.frame.start + Rounding);
    }
    ASSERT_EQ(runs.size(), 3u) << "hidden, shown, hidden";
    EXPECT_EQ(runs[0], runs[2]);
    EXPECT_EQ(runs[1], runs[0] + 1);
}

TEST(ProfilerEngine, WithoutTheProfilerSettingF3AndF4DoNothing) {
    XSession x;
    ASSERT_TRUE(x.Ready());
    GameFolder game;
    // The same kind of game without the "Profiler" setting; neither the log nor the folder may
    // show a trace of the key presses.
    game.WriteConfig(
        R"({"Title": "Overlay", "Width": 320, "Height": 180, "Scene": "../Assets/Scenes/Empty.scene",
                         "Fullscreen": false, "Graphics Quality": "High"})");
    game.Write("Assets/Scenes/Empty.scene", R"({"Entities": []})");
    game.Link("bin/Shaders", VESK_SHADER_DIR);
    game.Link("Assets/Scripts/ScriptCore.dll", VESK_SCRIPTCORE_DLL);
    ChildProcess engine({VESK_EXECUTABLE}, game.Bin(), x.Environment());
    const auto window = x.FindWindow(vesk::WindowCaption, 15s);
    ASSERT_TRUE(window) << engine.ErrorOutput();
    x.Run("xdotool windowfocus --sync " + *window + " key F4 key F3");
    // The close request comes after the keys: the frame that sees it has read them.
    x.Run("wmctrl -i -c " + *window);
    EXPECT_EQ(engine.Wait(15s), 0) << engine.ErrorOutput();
    EXPECT_EQ(engine.ErrorOutput().find("[Profiler]"), std::string::npos) << engine.ErrorOutput();
    EXPECT_FALSE(std::filesystem::exists(game.Root() / "trace.json"));
}
