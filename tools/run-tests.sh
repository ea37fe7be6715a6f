#!/bin/sh
# Sets everything up and runs every test through ctest (on a private X screen with openbox when
# there is no display), then the sanitizer build's tests (tools/run-sanitized-tests.sh). Exits
# non-zero when any test fails or no test was found.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_BUILD_DIR:-$ROOT/build}
"$ROOT/tools/setup.sh"
cd "$BUILD_DIR"
"$ROOT/tools/with-display.sh" ctest --output-on-failure --no-tests=error --timeout 600 -j "${VESK_JOBS:-$(nproc)}"
exec "$ROOT/tools/run-sanitized-tests.sh"
