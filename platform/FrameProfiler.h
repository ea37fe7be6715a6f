#pragma once
// Where a frame's time goes. While it records (the profiler overlay is shown or a trace is being
// written), the engine's parts mark the spans they run: each system of the frame, each fixed step,
// the phases of a scene load and of a script reload, the script calls grouped per class. Finished
// frames are summed up for the overlay and handed whole to the trace writer. Main thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// What a span is, for the overlay's rows and the trace's categories.
enum class ProfileCategory : std::uint8_t {
    Frame,
    System, // one of the frame's systems (the overlay's rows)
    Pass,   // a part of a system, shown under it
    FixedStep,
    SceneLoad,
    Reload, // a script reload
    Script, // the calls of one script class, summed
};
// The category's name in traces: "frame", "system", "pass", "fixed step", "scene load", "hot reload",
// "script".
const char* ProfileCategoryName(ProfileCategory category);

struct ProfileSpan {
    const char* name = nullptr; // a lasting text; null when `label` names the span
    std::string label;          // a name made at run time (a script class)
    ProfileCategory category = ProfileCategory::System;
    std::int64_t start = 0; // monotonic nanoseconds
    std::int64_t end = 0;
    std::uint32_t depth = 0; // 0 for a frame or a span outside frames
    std::string args;        // members of the trace event's "args" object, JSON, may be empty
    std::string_view Name() const { return name ? std::string_view(name) : std::string_view(label); }
};

// The numbers of a finished frame beside its times.
struct FrameCounters {
    int fixedSteps = 0;
    std::uint32_t entities = 0;
    std::uint32_t batches = 0; // batches that hold something to draw
    std::uint64_t drawCalls = 0;
    std::uint64_t textureBytes = 0;  // GPU storage of the texture arrays
    std::uint64_t residentBytes = 0; // the process's resident memory
};

// One row of the overlay: a system (or a part of one) with its milliseconds in the frame, repeated
// runs (physics in every fixed step) summed, in the order the frame first ran it.
struct SystemTime {
    const char* name = "";
    bool part = false; // a pass inside the system above it
    double milliseconds = 0.0;
};

struct FrameSummary {
    double frameMilliseconds = 0.0;
    std::vector<SystemTime> systems;
    FrameCounters counters;
};

// Receives every finished frame and every finished span outside frames, with its nested spans in
// the order they started (a frame's own span first).
class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Write(std::vector<ProfileSpan> spans) = 0;
};

class FrameProfiler {
public:
    static constexpr std::size_t HistoryLength = 240;

    // Only while this holds do the engine's parts time themselves.
    bool Recording() const { return overlayShown || trace; }
    bool overlayShown = false;

    // Frames and spans from now on go to `sink` (null stops it; the sink is destroyed then).
    void SetTrace(std::unique_ptr<TraceSink> sink);
    bool Tracing() const { return trace != nullptr; }
    // Stops handing frames to the sink and gives it back, still open, to be set again later.
    std::unique_ptr<TraceSink> TakeTrace() { return std::move(trace); }

    void BeginFrame(std::int64_t now);
    void EndFrame(std::int64_t now, const FrameCounters& counters);

    // Opens a span under the innermost open one; End closes it (spans close innermost first).
    std::size_t Begin(const char* name, ProfileCategory category);
    void End(std::size_t span);
    // A span measured elsewhere (the summed calls of a script class), under the innermost open one.
    void Add(std::string label, ProfileCategory category, std::int64_t start, std::int64_t end,
             std::string args);

    // The last HistoryLength frames, oldest first.
    std::size_t FrameCount() const { return frameCount < HistoryLength ? frameCount : HistoryLength; }
    const FrameSummary& Frame(std::size_t index) const;
    const FrameSummary* LastFrame() const { return frameCount ? &Frame(FrameCount() - 1) : nullptr; }

private:
    void Flush();

    std::unique_ptr<TraceSink> trace;
    std::vector<ProfileSpan> spans; // the open frame's, or those of one span outside frames
    std::vector<std::size_t> open;
    bool inFrame = false;
    std::uint64_t framesSeen = 0;
    std::array<FrameSummary, HistoryLength> history{};
    std::size_t frameCount = 0;
};

// Times the enclosing block when `profiler` is given and records; costs one test otherwise.
class ProfileScope {
public:
    ProfileScope(FrameProfiler* profiler, const char* name,
                 ProfileCategory category = ProfileCategory::System)
        : profiler(profiler && profiler->Recording() ? profiler : nullptr),
          span(this->profiler ? this->profiler->Begin(name, category) : 0) {}
    ~ProfileScope() {
        if (profiler) profiler->End(span);
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    FrameProfiler* profiler;
    std::size_t span;
};

// The phases of one piece of work, one after another: each Next ends the phase before it, and the
// last one ends with the object.
class ProfilePhases {
public:
    ProfilePhases(FrameProfiler* profiler, ProfileCategory category)
        : profiler(profiler && profiler->Recording() ? profiler : nullptr), category(category) {}
    ~ProfilePhases() { End(); }
    ProfilePhases(const ProfilePhases&) = delete;
    ProfilePhases& operator=(const ProfilePhases&) = delete;

    void Next(const char* name) {
        if (!profiler) return;
        End();
        span = profiler->Begin(name, category);
        phaseOpen = true;
    }
    void End() {
        if (profiler && phaseOpen) profiler->End(span);
        phaseOpen = false;
    }

private:
    FrameProfiler* profiler;
    ProfileCategory category;
    std::size_t span = 0;
    bool phaseOpen = false;
};

// The process's resident memory in bytes (0 when it cannot be read).
std::uint64_t ResidentMemoryBytes();

} // namespace vesk
