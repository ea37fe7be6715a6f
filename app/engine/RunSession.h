#pragma once
// What the command line adds to a run: the recording it writes, the recording it replays in place
// of the clock and the devices, the screenshots it saves and the conditions that end it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/RunOptions.h"
#include "input/InputRecording.h"

namespace vesk {

class GameContext;
struct RunState;

class RunSession {
public:
    // Before the first scene loads: reads the recording (or opens the one to write) and seeds the
    // run's random numbers. False, with the reason in the log, when the recording cannot be used.
    bool Start(const RunOptions& options, GameContext& game);
    bool Replaying() const { return replay.has_value(); }

    // Once a focused frame has measured its time step: counts the frame and gives the step it runs
    // with (the recorded one in a replay, which also advances the sound by it).
    double BeginFrame(double measured, GameContext& game);
    // After the frame is drawn, before it is shown: the screenshots asked for this frame.
    void AfterDraw(const RunState& run);
    // In a replay, at the point the window's events would be polled: this frame's recorded events.
    // Focus changes go to `focus`.
    void ReplayEvents(GameContext& game, const std::function<void(bool)>& focus);
    // After a poll of the real devices (recording).
    void AfterPoll(const GameContext& game);
    void FocusChanged(bool focused);
    // True once the run should stop before its next frame: the recording is used up, --frames is
    // reached, or the --until text was logged.
    bool Finished(const RunState& run) const;
    // After the last frame: the digest, the screenshots that never came, the recording closed.
    void Finish(GameContext& game);

private:
    RunOptions options;
    std::optional<InputRecording> replay;
    InputRecordingWriter writer;
    std::shared_ptr<bool> untilSeen; // set by the log watch once the --until text was logged
};

// A digest of the state a replay must reproduce: every living entity's transform and rigid body,
// and every value-type field of its script, with the frame count.
std::uint64_t StateDigest(GameContext& game);

} // namespace vesk
