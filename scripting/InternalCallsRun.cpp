// The run as a script sees it: the frame number, whether it is a replay, its seed and its exit status.
#include "scene/RunState.h"
#include "scripting/InternalCallSupport.h"

namespace vesk {

namespace {

std::uint64_t Game_GetFrame() {
    return Game().run.frame;
}
MonoBoolean Game_IsReplay() {
    return ToManaged(Game().run.isReplay);
}
std::int32_t Game_GetRandomSeed() {
    return static_cast<std::int32_t>(Game().run.randomSeed);
}

void QuitGameWithStatus(std::int32_t status) {
    Game().run.exitStatus = status;
    Game().run.isRunning = false;
}

} // namespace

VESK_DEFINE_CALL_FAMILY(Run)

} // namespace vesk
