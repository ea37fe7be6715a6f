#!/bin/sh
# Builds the engine with AddressSanitizer and UndefinedBehaviorSanitizer (Debug, in build-sanitize/ or
# $VESK_SANITIZE_BUILD_DIR) and runs every test that does not host Mono's test runtime, on a private
# X screen when there is no display. LeakSanitizer ignores only the one-time allocations of the
# libraries in tools/lsan.supp. Exits non-zero when a test fails or a sanitizer reports.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}
JOBS=${VESK_JOBS:-$(nproc)}
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
# Mesa's driver stays loaded to the end, so the suppressions can name it (it is otherwise unloaded
# before the leak check and its frames have no module).
DRIVER=$(find /usr/lib -name swrast_dri.so -path '*dri*' 2>/dev/null | head -n 1)
exec "$ROOT/tools/with-display.sh" env LD_PRELOAD="$DRIVER" \
    ASAN_OPTIONS=verify_asan_link_order=0:detect_stack_use_after_return=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0" \
    ctest --output-on-failure --no-tests=error --timeout 600 -LE mono -j "$JOBS"
