// One game context for the whole test program, made before any test runs, for tests that share the
// program's GL window and script runtime across tests. Tests that need nothing shared make their own.
#include "app/engine/GameContext.h"

namespace {
vesk::GameContext processGame;
} // namespace
