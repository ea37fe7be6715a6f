/*
 * Runs the engine and returns its result as the process exit code.
 */
#include "app/engine/Engine.h"

int main() {
    return vesk::RunEngine();
}
