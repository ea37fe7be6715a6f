#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-fuzz/ or $VESK_FUZZ_BUILD_DIR) and runs them from the committed corpora in fuzz/corpus/.
#
#   tools/run-fuzzers.sh          The fixed run (part of tools/run-tests.sh): every corpus input once,
#                                 then each target for a fixed number of inputs from a fixed seed. The
#                                 same commit executes the same inputs and passes or fails the same way.
#   tools/run-fuzzers.sh SECONDS  Random runs of SECONDS per target, which add what they find to the
#                                 corpora in build-fuzz/corpora/. Then every one of those inputs is timed
#                                 in a build without sanitizers or coverage (build-fuzz-timing/ or
#                                 $VESK_FUZZ_TIMING_BUILD_DIR) and those over 1 s are named.
#
# An input that crashes, takes over 10 s, leaks or makes a sanitizer report leaves a copy in
# build-fuzz/crashes/ and makes the run fail, and so does a slow input in the random runs.
# The targets work on copies of the corpora: fuzz/corpus/ never changes.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
TIMING_BUILD_DIR=${VESK_FUZZ_TIMING_BUILD_DIR:-$ROOT/build-fuzz-timing}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$PWD/$BUILD_DIR ;; esac
case $TIMING_BUILD_DIR in /*) ;; *) TIMING_BUILD_DIR=$PWD/$TIMING_BUILD_DIR ;; esac
JOBS=${VESK_JOBS:-$(nproc)}
SECONDS_EACH=${1:-}
TARGETS="config scene meta image font sound mpeg1 tilemap"

# Inputs each target executes in the fixed run, from seed 1. Chosen so that the whole fixed run stays
# within a few minutes on a 2-core machine; raising a count changes which inputs run, so change it
# on purpose only.
FIXED_SEED=1
fixed_runs() {
    case $1 in
        config) echo 1000000 ;;
        scene) echo 60000 ;;
        meta) echo 1000000 ;;
        image) echo 300000 ;;
        font) echo 20000 ;;
        sound) echo 40000 ;;
        mpeg1) echo 20000 ;;
        tilemap) echo 300000 ;;
    esac
}

# Without llvm-symbolizer the sanitizers cannot name functions: reports are unreadable and the
# suppressions in tools/ubsan.supp, which name functions, do not apply.
if ! command -v llvm-symbolizer >/dev/null 2>&1; then
    echo "[run-fuzzers] error: llvm-symbolizer not found (Debian package llvm; tools/setup.sh installs it)" >&2
    exit 1
fi

build() {
    dir=$1
    shift
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVESK_FUZZ=ON \
        -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF -DVESK_GAME_DIR="$dir/game" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS" --target fuzz_all
}
build "$BUILD_DIR" -DVESK_FUZZ_INSTRUMENT=ON

# The corpus files of a folder, one per line, in an order that does not depend on the file system.
corpus_files() { find "$1" -type f | LC_ALL=C sort; }

corpora="$BUILD_DIR/corpora"
crashes="$BUILD_DIR/crashes"
rm -rf "$corpora" "$crashes"
mkdir -p "$crashes"
for target in $TARGETS; do
    mkdir -p "$corpora/$target"
    if [ -d "$ROOT/fuzz/corpus/$target" ]; then cp "$ROOT/fuzz/corpus/$target"/* "$corpora/$target/"; fi
done

# LeakSanitizer ignores only the libraries' own one-time and error-path allocations listed there;
# UndefinedBehaviorSanitizer stops at its first report (built into the targets, see fuzz/FuzzShared.cpp).
export LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0"
# 10 s per input leaves a wide margin on a loaded 2-core machine: no input should take 1 s without
# sanitizers. No reader may need more than 2.5 GB, whatever it is given.
LIMITS="-timeout=10 -rss_limit_mb=2560"

# The targets run in an empty folder: a reader that looks for files named in its input finds none,
# wherever the script was started.
rm -rf "$BUILD_DIR/fuzz-work"
mkdir -p "$BUILD_DIR/fuzz-work"
cd "$BUILD_DIR/fuzz-work"

failed=0
report_failure() { # target log what
    echo "[run-fuzzers] fuzz_$1 FAILED in $3 (see $2 and $crashes/):" >&2
    grep 'Running: ' "$2" | tail -n 1 >&2 || true
    grep -E "ERROR|SUMMARY|runtime error|==[0-9]+==|Test unit written" "$2" | tail -n 20 >&2 || true
    failed=1
}
# The figures of a run: libFuzzer's count of executions, and the count and digest of the inputs the
# target was given (printed by fuzz/FuzzShared.cpp).
run_figures() {
    units=$(grep -m1 'stat::number_of_executed_units' "$1" | awk '{print $2}')
    digest=$(grep -m1 '^\[fuzz\] executed inputs' "$1" | sed 's/^\[fuzz\] executed inputs: //')
    seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$1")
    echo "${units:-?} executions${seconds:+ in $seconds s}, inputs ${digest:-?}"
}

if [ -z "$SECONDS_EACH" ]; then
    for target in $TARGETS; do
        binary="$BUILD_DIR/fuzz/fuzz_$target"
        files=$(corpus_files "$corpora/$target")
        count=$(printf '%s\n' "$files" | grep -c . || true)
        replay_log="$BUILD_DIR/fuzz_$target.replay.log"
        log="$BUILD_DIR/fuzz_$target.log"
        # shellcheck disable=SC2086 # one word per option and per file
        if [ "$count" -gt 0 ] && ! "$binary" $LIMITS -artifact_prefix="$crashes/$target-" $files >"$replay_log" 2>&1; then
            report_failure "$target" "$replay_log" "the corpus"
            continue
        fi
        # The seeds are named in a list (no trailing separator), not read from a folder, whose order
        # depends on the file system. Nothing is written back: a run without a corpus folder only
        # writes the inputs that fail. Mutations from compared values (-use_cmp) are left out: the
        # sanitizers' checks compare addresses, which differ from one process to the next, and
        # libFuzzer would write those into inputs.
        printf '%s' "$files" | tr '\n' ',' >"$corpora/$target.list"
        runs=$(fixed_runs "$target")
        # shellcheck disable=SC2086 # one word per option
        if "$binary" $LIMITS -seed="$FIXED_SEED" -runs="$runs" -use_cmp=0 -reload=0 -print_final_stats=1 \
            -artifact_prefix="$crashes/$target-" ${files:+-seed_inputs=@"$corpora/$target.list"} >"$log" 2>&1; then
            loaded=$(sed -n 's/^INFO: seed corpus: files: \([0-9]*\).*/\1/p' "$log")
            if [ "${loaded:-0}" != "$count" ]; then
                echo "[run-fuzzers] fuzz_$target FAILED: libFuzzer read ${loaded:-0} of the $count corpus files (see $log)" >&2
                failed=1
                continue
            fi
            echo "[run-fuzzers] fuzz_$target: $count corpus inputs replayed; seed $FIXED_SEED: $(run_figures "$log"); no crash"
        else
            report_failure "$target" "$log" "the run from seed $FIXED_SEED"
        fi
    done
    exit "$failed"
fi

for target in $TARGETS; do
    log="$BUILD_DIR/fuzz_$target.log"
    # shellcheck disable=SC2086 # one word per option
    if "$BUILD_DIR/fuzz/fuzz_$target" $LIMITS -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$crashes/$target-" "$corpora/$target" >"$log" 2>&1; then
        echo "[run-fuzzers] fuzz_$target: $(run_figures "$log"); no crash"
    else
        report_failure "$target" "$log" "a random run"
    fi
done

# Every input of the corpora (the committed ones and those found) and every input that timed out,
# each once in plain Release code: over 1 s is a fault to fix. An input that stops the replay (a crash
# or over 60 s) is named, and the replay goes on after it.
build "$TIMING_BUILD_DIR" -DVESK_FUZZ_INSTRUMENT=OFF
for target in $TARGETS; do
    log="$TIMING_BUILD_DIR/time_$target.log"
    left=$( (corpus_files "$corpora/$target"; find "$crashes" -name "$target-timeout-*" -o -name "$target-slow-unit-*") )
    : >"$log"
    while [ -n "$left" ]; do
        # shellcheck disable=SC2086 # one word per option and per file
        if "$TIMING_BUILD_DIR/fuzz/fuzz_$target" -timeout=60 -rss_limit_mb=2560 $left >>"$log" 2>&1; then break; fi
        stopped=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
        echo "[run-fuzzers] fuzz_$target: $stopped stopped the timing replay (see $log)" >&2
        failed=1
        rest=$(printf '%s\n' "$left" | sed "1,\|^$stopped\$|d")
        if [ -z "$stopped" ] || [ "$rest" = "$left" ]; then break; fi
        left=$rest
    done
    slow=$(awk '/^Executed .* in [0-9]+ ms$/ { if ($(NF-1) > 1000) print "  " $2 " (" $(NF-1) " ms)" }' "$log")
    if [ -n "$slow" ]; then
        echo "[run-fuzzers] fuzz_$target: inputs over 1 s without sanitizers (Release build):" >&2
        echo "$slow" >&2
        failed=1
    fi
done
exit "$failed"
