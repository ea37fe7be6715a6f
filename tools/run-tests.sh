#!/bin/sh
# Sets everything up and runs every test through ctest (on a private X screen with openbox when
# there is no display), then the sanitizer build's tests (tools/run-sanitized-tests.sh) and the
# fixed fuzz run (tools/run-fuzzers.sh: every committed corpus input, then a fixed number of inputs
# from a fixed seed per target, the same inputs every time). Exits non-zero when any test fails, no
# test was found, or a fuzz target fails.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/setup.sh" --tests
cd "$BUILD_DIR"
"$ROOT/tools/with-display.sh" ctest --output-on-failure --no-tests=error --timeout 600 -j "${VESK_JOBS:-$(nproc)}"
"$ROOT/tools/run-sanitized-tests.sh"
exec "$ROOT/tools/run-fuzzers.sh"
