/*
 * Times the frames of the running game for an on-screen overlay and a trace file. The main loop
 * brackets each focused frame with BeginFrame and EndFrame, and EndFrame adds the counters and
 * then reads the keys that switch overlay and trace. Whatever changes either of them must call
 * Hook afterwards, because the scenes, the render system and the script host keep their own
 * pointer to the frame profiler.
 */
#include "app/engine/EngineProfiler.h"

#include <GLFW/glfw3.h>

#include "app/engine/GameContext.h"
#include "platform/Log.h"
#include "platform/TraceWriter.h"
#include "render/RenderSystem.h"
#include "scripting/ScriptHost.h"

namespace vesk {

namespace {
// Resident memory is read from /proc; a few times a second is enough.
constexpr std::uint64_t ResidentReadInterval = 15;
} // namespace

std::unique_ptr<EngineProfiler> EngineProfiler::Make(GameContext& game, bool keys,
                                                     const std::optional<std::string>& trace) {
    // With neither keys nor a trace wanted there is no profiler, and the main loop skips its calls
    // on null.
    if (!keys && !trace) return nullptr;
    std::unique_ptr<EngineProfiler> profiler(
        new EngineProfiler(game, keys, trace.value_or(DefaultTracePath)));
    if (trace) profiler->StartTrace();
    return profiler;
}

EngineProfiler::EngineProfiler(GameContext& game, bool keys, std::string tracePath)
    : game(game), keys(keys), tracePath(std::move(tracePath)) {}

void EngineProfiler::Hook() {
    // Idle, the game's parts hold no profiler: a frame then pays one test, in BeginFrame.
    FrameProfiler* timing = frames.Recording() ? &frames : nullptr;
    game.scenes.profiler = timing;
    game.systems.renderSystem->profiler = timing;
    ScriptHost::SetProfiler(timing);
}

// Runs while the game and the GL context still exist: the hooks and the overlay pointer are
// cleared before the overlay is released.
EngineProfiler::~EngineProfiler() {
    StopTrace();
    ShowOverlay(false);
    overlay.Release();
}

void EngineProfiler::BeginFrame(std::int64_t now) {
    // Remembered until EndFrame, so that only a frame that was begun is ended.
    inFrame = frames.Recording();
    if (!inFrame) return;
    drawCallsAtStart = game.graphics.drawCalls;
    frames.BeginFrame(now);
}

void EngineProfiler::EndFrame(std::int64_t now) {
    if (inFrame) {
        // Counts measured frames only: the 1st, 16th and 31st read the memory, those between
        // repeat the last value.
        if (framesEnded++ % ResidentReadInterval == 0) residentBytes = ResidentMemoryBytes();
        FrameCounters counters;
        counters.fixedSteps = game.run.fixedStepCount;
        counters.entities = game.coordinator.GetLivingEntityCount();
        for (const Batch& batch : game.graphics.batches)
            if (!batch.indices.empty()) ++counters.batches;
        // The graphics count keeps running: 1200 at the start and 1260 now make 60 for this frame.
        counters.drawCalls = game.graphics.drawCalls - drawCallsAtStart;
        counters.textureBytes = TextureArrayBytes(game.graphics.textureArrays);
        counters.residentBytes = residentBytes;
        frames.EndFrame(now, counters);
        if (frames.Tracing()) ++framesTraced;
        inFrame = false;
    }
    if (!keys) return;
    // Handled after the frame is closed, so a switch takes effect with the next whole frame.
    if (game.input.IsKeyPressed(GLFW_KEY_F3)) ShowOverlay(!frames.overlayShown);
    if (game.input.IsKeyPressed(GLFW_KEY_F4)) {
        if (frames.Tracing())
            StopTrace();
        else
            StartTrace();
    }
}

void EngineProfiler::ShowOverlay(bool shown) {
    frames.overlayShown = shown;
    game.systems.renderSystem->overlay = shown ? &overlay : nullptr;
    Hook();
}

bool EngineProfiler::StartTrace() {
    std::unique_ptr<TraceWriter> writer = TraceWriter::Open(tracePath);
    if (!writer) return false;
    framesTraced = 0;
    Log(LogLevel::Info, "Profiler", "Recording a trace into ", tracePath);
    frames.SetTrace(std::move(writer));
    Hook();
    return true;
}

void EngineProfiler::StopTrace() {
    if (!frames.Tracing()) return;
    frames.SetTrace(nullptr); // the writer finishes the file as it goes
    Hook();
    Log(LogLevel::Info, "Profiler", "Trace of ", framesTraced, " frames written to ", tracePath,
        " (open it in Perfetto, ui.perfetto.dev)");
}

} // namespace vesk
