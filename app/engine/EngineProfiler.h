#pragma once
// The frame profiler as the running game uses it: "Profiler": true lets F3 show the overlay and F4
// start and stop a trace; "Profile": PATH records a trace of the whole run into PATH.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/FrameProfiler.h"
#include "render/ProfilerOverlay.h"

namespace vesk {

class GameContext;

class EngineProfiler {
public:
    // Where F4 writes when the configuration names no "Profile".
    static constexpr const char* DefaultTracePath = "../trace.json";

    // Null when neither the keys nor a trace are asked for: the game then times nothing.
    static std::unique_ptr<EngineProfiler> Make(GameContext& game, bool keys,
                                                const std::optional<std::string>& trace);
    // Finishes a trace being written and unhooks the game's parts; before the GL context goes.
    ~EngineProfiler();
    EngineProfiler(const EngineProfiler&) = delete;
    EngineProfiler& operator=(const EngineProfiler&) = delete;

    // Around one focused frame; EndFrame also reads F3 and F4 (the frame's events are in).
    void BeginFrame(std::int64_t now);
    void EndFrame(std::int64_t now);
    // The profiler, for the spans the main loop marks itself.
    FrameProfiler* Frames() { return &frames; }

    void ShowOverlay(bool shown);
    // True when the trace file could be made.
    bool StartTrace();
    void StopTrace();

private:
    EngineProfiler(GameContext& game, bool keys, std::string tracePath);
    // Hands the profiler to the game's parts while it records, and takes it back when it stops.
    void Hook();

    GameContext& game;
    bool keys;
    std::string tracePath;
    FrameProfiler frames;
    ProfilerOverlay overlay{frames};
    bool inFrame = false;
    std::uint64_t drawCallsAtStart = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t framesTraced = 0;
    std::uint64_t framesEnded = 0;
};

} // namespace vesk
