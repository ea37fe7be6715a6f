/*
 * Makes a run repeatable and lets it end by itself. Start picks the random seed and opens the
 * recordings; BeginFrame then counts the frame and chooses its time step, and the other per-frame
 * calls go by that count, which starts at 1 while the recorded frames are indexed from 0. In a
 * replay, steps and events come from the recording, while a run being recorded passes its own to
 * the writer. Finished is asked between frames, and Finish logs the outcome and detaches from the
 * log and the input.
 */
#include "app/engine/RunSession.h"

#include <glad/gl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "app/engine/GameContext.h"
#include "ecs/Components.h"
#include "ecs/Uuid.h"
#include "physics/PhysicsRecords.h"
#include "platform/Log.h"
#include "platform/PngFile.h"
#include "platform/Window.h"
#include "scripting/ScriptHost.h"

namespace vesk {

namespace {
// A replay's sound is mixed on the main thread at this rate, by the recorded time steps.
constexpr int ReplaySampleRate = 48000;

// 64-bit FNV-1a over raw bytes. The result depends on the order of the Add calls, and the template
// hashes an object's memory as it lies, so it suits types without padding or pointers.
struct Fnv {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void Add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
    template <typename T> void Add(const T& v) { Add(&v, sizeof v); }
};

// Where a replay writes its sound: the file SDL's disk driver would write when it is chosen, so a
// test captures a replay's sound as it captures a device's.
std::string ReplaySoundCapture() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    if (!driver || std::string_view(driver) != "disk") return {};
    return file && *file ? file : "sdlaudio.raw";
}

// The window's picture as it was drawn, top row first.
std::vector<std::uint8_t> ReadWindowPicture(WindowSize size) {
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(size.width) * size.height * 3);
    const GLuint framebuffer = WindowFramebuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // The window's own framebuffer, number 0, is read from its back buffer, which holds the
    // finished picture until the swap; any other has it in colour attachment 0.
    glReadBuffer(framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    // Rows are packed without padding. With the default alignment of 4, a 101 pixel wide row of
    // 303 bytes would take 304 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width, size.height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> topDown(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(size.width) * 3;
    // OpenGL gives the bottom row first, so at height 4 row 0 is copied from row 3.
    for (int y = 0; y < size.height; ++y)
        std::memcpy(topDown.data() + y * row, bottomUp.data() + (size.height - 1 - y) * row, row);
    return topDown;
}
} // namespace

bool RunSession::Start(const RunOptions& given, GameContext& game) {
    options = given;
    RunState& run = game.run;
    run.randomSeed = std::random_device{}();
    if (!options.replayPath.empty()) {
        std::string problem;
        replay = ReadInputRecording(options.replayPath, problem);
        if (!replay) {
            Log(LogLevel::Error, "Run", "The recording \"", options.replayPath, "\" ", problem);
            return false;
        }
        run.isReplay = true;
        // The recorded seed replaces the random one before the writer and the UUIDs take it, so a
        // recording made during a replay carries the same seed.
        run.randomSeed = replay->seed;
        for (const InputEvent& event : replay->beforeFirstFrame)
            ApplyInputEvent(game.input, event);
    }
    if (!options.recordPath.empty()) {
        std::string problem;
        if (!writer.Open(options.recordPath, run.randomSeed, problem)) {
            Log(LogLevel::Error, "Run", "The recording \"", options.recordPath, "\" ", problem);
            return false;
        }
        writer.Add(GamepadEvent(game.input));
        game.input.eventObserver = [this](const InputEvent& event) { writer.Add(event); };
    }
    SeedTransformUuids(run.randomSeed);
    if (options.until) {
        // The watch shares ownership of the flag and has its own copy of the text, so it needs
        // nothing from this object.
        untilSeen = std::make_shared<bool>(false);
        // Lines come from any thread, under the log's lock; the flag is read between frames.
        SetLogWatch([seen = untilSeen, text = *options.until](std::string_view line) {
            if (line.find(text) != std::string_view::npos) std::atomic_ref<bool>(*seen).store(true);
        });
    }
    if (replay) game.audio.InitWithoutDevice(game.assets, ReplaySampleRate, ReplaySoundCapture());
    return true;
}

double RunSession::BeginFrame(double measured, GameContext& game) {
    RunState& run = game.run;
    ++run.frame;
    double step = measured;
    // Frame 1 takes frames[0]. Past the end of the recording the measured step is used.
    if (replay && run.frame <= replay->frames.size()) step = replay->frames[run.frame - 1].deltaTime;
    if (replay) game.audio.AdvanceOutput(step);
    writer.BeginFrame(step);
    return step;
}

void RunSession::AfterDraw(const RunState& run) {
    for (const ScreenshotRequest& request : options.screenshots) {
        if (request.frame != run.frame) continue;
        const WindowSize size = GetWindowSize();
        std::string problem;
        if (!WritePng(request.path, size.width, size.height, ReadWindowPicture(size), problem))
            Log(LogLevel::Error, "Run", "The screenshot \"", request.path, "\" of frame ", run.frame,
                " was not saved: ", problem);
    }
}

void RunSession::ReplayEvents(GameContext& game, const std::function<void(bool)>& focus) {
    const std::uint64_t frame = game.run.frame;
    // Frame 0 means BeginFrame has not run yet, and frame - 1 would wrap around.
    if (!replay || frame == 0 || frame > replay->frames.size()) return;
    for (const InputEvent& event : replay->frames[frame - 1].events) {
        if (event.kind == InputEventKind::Focus)
            focus(event.code != 0);
        else
            ApplyInputEvent(game.input, event);
    }
}

void RunSession::AfterPoll(const GameContext& game) {
    if (writer.IsOpen()) writer.AddGamepadIfChanged(GamepadEvent(game.input));
}

void RunSession::FocusChanged(bool focused) {
    InputEvent event;
    event.kind = InputEventKind::Focus;
    event.code = focused ? 1 : 0;
    writer.Add(event);
}

// run.frame counts frames already begun, so with --frames 100 this turns true once frame 100 is
// done. An empty recording ends the run before its first frame.
bool RunSession::Finished(const RunState& run) const {
    if (replay && run.frame >= replay->frames.size()) return true;
    if (options.frames && run.frame >= *options.frames) return true;
    return untilSeen && std::atomic_ref<bool>(*untilSeen).load();
}

void RunSession::Finish(GameContext& game) {
    const RunState& run = game.run;
    if (replay && run.frame >= replay->frames.size() && !(options.frames && *options.frames <= run.frame))
        Log(LogLevel::Info, "Run", "The recording \"", options.replayPath, "\" ended after frame ",
            run.frame);
    if (untilSeen) {
        // The watch is removed first because the message below quotes the text and would match it.
        SetLogWatch({});
        if (std::atomic_ref<bool>(*untilSeen).load())
            Log(LogLevel::Info, "Run", "Stopped after frame ", run.frame, ": a log line contained \"",
                *options.until, "\"");
    }
    for (const ScreenshotRequest& request : options.screenshots)
        if (request.frame > run.frame)
            Log(LogLevel::Warning, "Run", "No screenshot \"", request.path, "\" of frame ", request.frame,
                ": the run ended after frame ", run.frame);
    if (options.digest) {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(StateDigest(game)));
        Log(LogLevel::Info, "Run", "Digest ", text, " after frame ", run.frame);
    }
    // The observer captures this session, so it must be gone before the session is, and before the
    // writer closes.
    game.input.eventObserver = nullptr;
    writer.Close();
}

// Two runs agree only if they visit entities and fields in the same order, since the hash depends
// on order. Floats are compared by their bits, so 0.0 and -0.0 differ.
std::uint64_t StateDigest(GameContext& game) {
    Fnv digest;
    digest.Add(game.run.frame);
    Coordinator& coordinator = game.coordinator;
    const std::uint32_t living = coordinator.GetLivingEntityCount();
    digest.Add(living);
    for (Entity entity : coordinator.LivingIds()) {
        digest.Add(entity);
        if (const Transform* transform = coordinator.Find<Transform>(entity)) {
            digest.Add(transform->position);
            digest.Add(transform->rotation);
            digest.Add(transform->scale);
        }
        if (const Rigidbody2D* body = coordinator.Find<Rigidbody2D>(entity)) {
            digest.Add(body->pos);
            digest.Add(body->vel);
        }
        const std::shared_ptr<ScriptInstance> instance = ScriptHost::GetInstance(entity);
        if (!instance || !instance->classRef) continue;
        for (const auto& [name, field] : instance->classRef->fieldTable) {
            // Zeroed for each field because the whole buffer is hashed: bytes a short value leaves
            // unwritten must be the same in every run.
            unsigned char value[FieldBufferSize] = {};
            if (!instance->ReadField(name, value)) continue;
            digest.Add(name.data(), name.size());
            digest.Add(value, sizeof value);
        }
    }
    return digest.value;
}

} // namespace vesk
