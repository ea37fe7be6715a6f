#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz/ or $VESK_FUZZ_BUILD_DIR) and runs
# each for SECONDS (default 30) from our seed corpora, printing its executions. Binary seeds (PNG,
# WAV, Ogg, TTF, MPEG-1) are made here with ImageMagick, sox and FFmpeg, or copied from Debian's
# DejaVu font. A crash leaves its input in build-fuzz/crashes/ and makes the run fail.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_EACH=${1:-30}
JOBS=${VESK_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVESK_FUZZ=ON \
    -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF -DVESK_GAME_DIR="$BUILD_DIR/game" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzz_all

seeds="$BUILD_DIR/seeds"
rm -rf "$seeds" "$BUILD_DIR/corpora"
mkdir -p "$seeds/image" "$seeds/sound" "$seeds/font" "$seeds/mpeg1" "$BUILD_DIR/crashes"
/usr/bin/convert -size 8x6 gradient:red-blue "$seeds/image/gradient.png"
/usr/bin/convert -size 3x3 xc:gray50 -type Grayscale "$seeds/image/grey.png"
/usr/bin/convert -size 5x4 xc:'rgba(10,200,30,0.5)' "$seeds/image/alpha.png"
sox -n -r 8000 -c 1 "$seeds/sound/tone.wav" synth 0.05 sine 440
sox -n -r 8000 -c 2 -b 8 "$seeds/sound/stereo8.wav" synth 0.02 square 300
sox -n -r 8000 -c 1 "$seeds/sound/tone.ogg" synth 0.1 sine 300
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$seeds/font/"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=48x32:rate=25 -f lavfi -i sine=frequency=440:sample_rate=32000 \
    -t 0.4 -c:v mpeg1video -bf 2 -g 6 -q:v 6 -c:a mp2 -b:a 64k -f mpeg "$seeds/mpeg1/ipb-with-sound.mpg"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=33x17:rate=30 -t 0.2 -c:v mpeg1video -g 1 -f mpeg \
    "$seeds/mpeg1/intra-odd-size.mpg"

# LeakSanitizer ignores only the libraries' own one-time and error-path allocations listed there.
export LSAN_OPTIONS="suppressions=$ROOT/tools/lsan.supp:print_suppressions=0"
failed=0
for target in config scene meta image font sound mpeg1; do
    corpus="$BUILD_DIR/corpora/$target"
    mkdir -p "$corpus"
    if [ -d "$ROOT/fuzz/corpus/$target" ]; then cp "$ROOT/fuzz/corpus/$target"/* "$corpus/"; fi
    if [ -d "$seeds/$target" ]; then cp "$seeds/$target"/* "$corpus/"; fi
    # Images may claim sizes up to 32768 x 32768, which the decoder is allowed to try (4 GiB).
    limits="-rss_limit_mb=2560"
    [ "$target" = image ] && limits="-rss_limit_mb=8192 -malloc_limit_mb=6144"
    log="$BUILD_DIR/fuzz_$target.log"
    # shellcheck disable=SC2086 # one word per option
    if "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 -timeout=20 $limits \
        -artifact_prefix="$BUILD_DIR/crashes/$target-" "$corpus" >"$log" 2>&1; then
        runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
        echo "[run-fuzzers] fuzz_$target: ${runs:-?} executions in ${SECONDS_EACH} s, no crash"
    else
        echo "[run-fuzzers] fuzz_$target FAILED (see $log and $BUILD_DIR/crashes/):" >&2
        grep -E "ERROR|SUMMARY|==[0-9]+==" "$log" | head -n 20 >&2 || true
        failed=1
    fi
done
exit "$failed"
