#!/bin/sh
# Runs every benchmark built from bench/ (build first: tools/setup.sh) and prints each one's
# "ratio:" line (our cost over the reference's; smaller is better). Exits non-zero when a
# benchmark fails or prints no ratio.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_BUILD_DIR:-$ROOT/build}

if [ "${1:-}" != "--on-display" ]; then
    [ -d "$BUILD_DIR/bench" ] || { echo "[run-benchmarks] No benchmarks in $BUILD_DIR; run tools/setup.sh first" >&2; exit 1; }
    exec "$ROOT/tools/with-display.sh" "$ROOT/tools/run-benchmarks.sh" --on-display
fi

failed=0
for benchmark in $(find "$BUILD_DIR/bench" -type f -perm -u+x ! -path "*/CMakeFiles/*" | sort); do
    # Programs only: the build also leaves executable assemblies and scripts there.
    [ "$(head -c 4 "$benchmark" | tail -c 3)" = "ELF" ] || continue
    name=$(basename "$benchmark")
    if output=$(cd "$(dirname "$benchmark")" && "$benchmark" 2>&1); then
        ratio=$(printf '%s\n' "$output" | grep '^ratio:' | tail -n 1)
        if [ -n "$ratio" ]; then
            echo "$name $ratio"
        else
            echo "$name: no ratio line" >&2
            failed=1
        fi
    else
        echo "$name: failed" >&2
        printf '%s\n' "$output" | tail -n 20 >&2
        failed=1
    fi
done
exit "$failed"
