#!/bin/sh
# Instructions of one physics step per world of the physics benchmark, counted by callgrind.
# Usage: bench/physics/count-step-instructions.sh [BENCH_PHYSICS [WORLD]]
#   BENCH_PHYSICS  the built benchmark (default: build/bench/physics/bench_physics)
#   WORLD          one of documented-shelves, stable-shelves, box2d-shelves, bare-shelves, stable-stacks,
#                  box2d-stacks, documented-100, documented-500, documented-8000, documented-32000,
#                  documented-64000, stable-8000, stable-32000, stable-64000 (default: all of them; the
#                  last six only when the entity storage holds them)
# The benchmark runs under valgrind without instrumentation until the last two steps of each world (the
# first warms the simulated caches); it brackets the last with callgrind client requests, and each
# bracket leaves one dump whose total is printed.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/../.." && pwd)
BENCH=${1:-$ROOT/build/bench/physics/bench_physics}
WORLD=${2:-all}
[ -x "$BENCH" ] || { echo "[count-step-instructions] No benchmark at $BENCH; build bench_physics first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "[count-step-instructions] valgrind is not installed" >&2; exit 1; }

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
# shellcheck disable=SC2086
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$OUT/step.%p" "$BENCH" $WORLD >"$OUT/log" 2>&1 || {
    echo "[count-step-instructions] the benchmark failed under valgrind:" >&2
    tail -n 20 "$OUT/log" >&2
    exit 1
}
found=0
for dump in "$OUT"/step.*; do
    [ -f "$dump" ] || continue
    name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    [ -n "$name" ] || continue
    total=$(sed -n 's/^totals: *//p' "$dump" | awk '{print $1}')
    [ -n "$total" ] || total=$(sed -n 's/^summary: *//p' "$dump" | awk '{print $1}')
    printf '%-26s %s instructions\n' "$name:" "$total"
    found=1
done
[ "$found" = 1 ] || { echo "[count-step-instructions] callgrind wrote no step dumps" >&2; exit 1; }
