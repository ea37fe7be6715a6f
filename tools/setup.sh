#!/bin/sh
# Prepares a Debian 12 machine for VESK: installs the packages that are missing, configures and
# builds in Release, and puts the engine into the demo game folder (demo/bin).
# Without arguments only what the demo needs is installed and built (the engine, the managed core,
# the demo's assets and scripts and the tools that make them); with --tests the packages of the
# tests, fuzzing and benchmarks come too and everything is built, in the same build folder.
# Run as root (or as a user with sudo). VESK_BUILD_DIR chooses the build folder (default: build/),
# VESK_JOBS the number of parallel build jobs (default: one per core).
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_BUILD_DIR:-$ROOT/build}
case "${1:-}" in
    "") WITH_TESTS=0 ;;
    --tests) WITH_TESTS=1 ;;
    *)
        echo "Usage: tools/setup.sh [--tests]" >&2
        exit 2
        ;;
esac

# What the engine and the demo need.
DEMO_PACKAGES="build-essential cmake pkg-config python3-glad libglfw3-dev libgl-dev libegl-dev rapidjson-dev libstb-dev
  libfreetype-dev mono-devel libmono-2.0-dev mono-mcs mono-xbuild libsndfile1-dev libsdl2-dev libasound2-dev
  xvfb xauth libgl1-mesa-dri mesa-utils xdotool wmctrl openbox imagemagick x11-apps x11-utils
  ffmpeg sox libsox-fmt-all fonts-dejavu-core libpugixml-dev zlib1g-dev libzstd-dev"
# What only the tests, fuzzing and benchmarks need.
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev libbox2d-dev valgrind
  clang clang-format libclang-rt-14-dev llvm libavcodec-dev libavformat-dev libswscale-dev tiled
  libmono-debugger-soft4.0a-cil"
# The build targets the demo plays with; the test command builds everything else as well.
DEMO_TARGETS="vesk vesk_game_engine vesk_shaders vesk_scriptcore vesk_sandbox
  vesk_demo_images vesk_demo_fonts vesk_demo_sounds vesk_demo_videos"

PACKAGES=$DEMO_PACKAGES
[ "$WITH_TESTS" -eq 0 ] || PACKAGES="$DEMO_PACKAGES $TEST_PACKAGES"

# Prints how long the stage named $1 took since $stage_start.
stage_start=$(date +%s)
stage_done() {
    now=$(date +%s)
    echo "[setup] $1: $((now - stage_start)) s"
    stage_start=$now
}

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    echo "[setup] Installing:$missing"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update
    # shellcheck disable=SC2086 # one word per package
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

stage_done "packages"

# The tests and benchmarks are configured when their packages are there: always for the test command,
# and for the run command once the test command has installed them (the folder keeps its tests).
WITH_TEST_BUILD=ON
if [ "$WITH_TESTS" -eq 0 ]; then
    for package in $TEST_PACKAGES; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || WITH_TEST_BUILD=OFF
    done
fi

JOBS=${VESK_JOBS:-$(nproc)}
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=$WITH_TEST_BUILD \
    -DVESK_BUILD_BENCH=$WITH_TEST_BUILD
stage_done "configure"
if [ "$WITH_TESTS" -eq 1 ]; then
    cmake --build "$BUILD_DIR" -j "$JOBS"
else
    # shellcheck disable=SC2086 # one word per target
    cmake --build "$BUILD_DIR" -j "$JOBS" --target $DEMO_TARGETS
fi
stage_done "build"
cmake --install "$BUILD_DIR"
stage_done "install"
