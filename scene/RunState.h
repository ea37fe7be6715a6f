#pragma once
// The values of the running game that the main loop, scene changes and scripts share.
#include <cstdint>

namespace vesk {

inline constexpr double fixedDeltaTime = 1.0 / 60.0;

struct RunState {
    bool isRunning = false;          // the main loop ends when false
    std::int32_t engineMode = 0;     // 1 play, 0 a scene change is in progress
    bool sceneChanged = false;       // set by a script's scene change, cleared by the scene update
    double deltaTime = 0.0;          // seconds between the two most recent focused frames
    std::int32_t fixedStepCount = 0; // fixed steps due in the current frame
    std::int32_t framesPerSecond = 0;
    std::uint64_t frame = 0;      // frames begun so far: 1 during the first
    bool isReplay = false;        // time steps and input come from a recording
    std::uint32_t randomSeed = 0; // the run's seed: the scripts' Game.Random and fresh transform ids
    std::int32_t exitStatus = 0;  // the process's exit status, as a script set it when quitting
};

} // namespace vesk
