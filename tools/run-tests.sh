#!/bin/sh
# Sets everything up and runs every test through ctest (on a private X screen with openbox when
# there is no display), then the sanitizer build's tests (tools/run-sanitized-tests.sh) and every
# fuzz target for 30 s (tools/run-fuzzers.sh). Exits non-zero when any test fails, no test was
# found, or a fuzz target crashes.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/setup.sh"
cd "$BUILD_DIR"
"$ROOT/tools/with-display.sh" ctest --output-on-failure --no-tests=error --timeout 600 -j "${VESK_JOBS:-$(nproc)}"
"$ROOT/tools/run-sanitized-tests.sh"
exec "$ROOT/tools/run-fuzzers.sh" 30
