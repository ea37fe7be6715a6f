/*
 * Records nested time spans in one flat list, with a stack of indices marking those still open.
 * BeginFrame starts the list with the frame's own span, Begin and End bracket the work under it,
 * and Add inserts a span already measured. EndFrame folds systems and passes into a ring of
 * summaries, then Flush gives the list to the trace sink, if one is set. Outside a frame the list
 * is flushed once no span is open.
 */
#include "platform/FrameProfiler.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/Clock.h"

namespace vesk {

const char* ProfileCategoryName(ProfileCategory category) {
    switch (category) {
    case ProfileCategory::Frame:
        return "frame";
    case ProfileCategory::System:
        return "system";
    case ProfileCategory::Pass:
        return "pass";
    case ProfileCategory::FixedStep:
        return "fixed step";
    case ProfileCategory::SceneLoad:
        return "scene load";
    case ProfileCategory::Reload:
        return "hot reload";
    case ProfileCategory::Script:
        return "script";
    }
    return "other";
}

void FrameProfiler::SetTrace(std::unique_ptr<TraceSink> sink) {
    trace = std::move(sink);
}

void FrameProfiler::BeginFrame(std::int64_t now) {
    spans.clear();
    open.clear();
    inFrame = true;
    // The frame's span must stay at index 0: EndFrame reads the start time from it and stores the
    // counters in its args.
    spans.push_back({"frame", {}, ProfileCategory::Frame, now, now, 0, {}});
    open.push_back(0);
}

void FrameProfiler::EndFrame(std::int64_t now, const FrameCounters& counters) {
    if (!inFrame) return;
    // Spans a scene change left open end with the frame.
    for (std::size_t index : open)
        spans[index].end = now;
    open.clear();
    inFrame = false;

    FrameSummary& summary = history[frameCount % HistoryLength];
    ++frameCount;
    summary.frameMilliseconds = static_cast<double>(now - spans[0].start) / 1e6;
    summary.counters = counters;
    summary.systems.clear();
    for (const ProfileSpan& span : spans) {
        const bool part = span.category == ProfileCategory::Pass;
        if (span.category != ProfileCategory::System && !part) continue;
        const double milliseconds = static_cast<double>(span.end - span.start) / 1e6;
        SystemTime* row = nullptr;
        // Runs of one name share a row: physics steps of 1.5 ms and 2 ms show as 3.5 ms. A pass
        // never merges with a system of the same name.
        for (SystemTime& seen : summary.systems)
            if (seen.part == part && std::strcmp(seen.name, span.name) == 0) row = &seen;
        if (row)
            row->milliseconds += milliseconds;
        else
            summary.systems.push_back({span.name, part, milliseconds});
    }
    if (trace) {
        char args[160];
        std::snprintf(
            args, sizeof args,
            "\"frame\": %llu, \"fixed steps\": %d, \"entities\": %u, \"batches\": %u, \"draw calls\": %llu",
            static_cast<unsigned long long>(framesSeen), counters.fixedSteps, counters.entities,
            counters.batches, static_cast<unsigned long long>(counters.drawCalls));
        spans[0].args = args;
    }
    ++framesSeen;
    Flush();
}

std::size_t FrameProfiler::Begin(const char* name, ProfileCategory category) {
    const std::int64_t now = MonotonicNanoseconds();
    // Until the span is closed its end equals its start, so its length is zero.
    spans.push_back({name, {}, category, now, now, static_cast<std::uint32_t>(open.size()), {}});
    open.push_back(spans.size() - 1);
    return spans.size() - 1;
}

void FrameProfiler::End(std::size_t span) {
    if (span >= spans.size()) return;
    spans[span].end = MonotonicNanoseconds();
    // Later spans have higher indices, so those opened inside this one leave the stack too: with
    // 0, 3 and 5 open, End(3) leaves 0.
    while (!open.empty() && open.back() >= span)
        open.pop_back();
    if (open.empty() && !inFrame) Flush();
}

void FrameProfiler::Add(std::string label, ProfileCategory category, std::int64_t start, std::int64_t end,
                        std::string args) {
    spans.push_back({nullptr, std::move(label), category, start, end, static_cast<std::uint32_t>(open.size()),
                     std::move(args)});
    if (open.empty() && !inFrame) Flush();
}

const FrameSummary& FrameProfiler::Frame(std::size_t index) const {
    const std::size_t oldest = frameCount < HistoryLength ? 0 : frameCount - HistoryLength;
    // After 250 frames the oldest kept is number 10, so index 0 reads slot 10 and index 239 reads
    // slot 9 (249 % 240), the newest.
    return history[(oldest + index) % HistoryLength];
}

void FrameProfiler::Flush() {
    if (trace && !spans.empty()) trace->Write(std::move(spans));
    spans.clear();
}

std::uint64_t ResidentMemoryBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    // The second field counts resident pages, not bytes: 2500 pages of 4096 bytes give 10240000.
    return read == 2 ? resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

} // namespace vesk
