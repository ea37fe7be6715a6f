#!/bin/sh
# Prepares a Debian 12 machine for VESK: installs the packages that are missing, configures and
# builds in Release, and puts the engine into the demo game folder (demo/bin).
# Run as root (or as a user with sudo). VESK_BUILD_DIR chooses the build folder (default: build/),
# VESK_JOBS the number of parallel build jobs (default: one per core).
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
BUILD_DIR=${VESK_BUILD_DIR:-$ROOT/build}

PACKAGES="build-essential cmake pkg-config python3-glad libglfw3-dev libgl-dev libegl-dev rapidjson-dev libstb-dev
  libfreetype-dev mono-devel libmono-2.0-dev mono-mcs mono-xbuild libsndfile1-dev libsdl2-dev libasound2-dev
  xvfb xauth libgl1-mesa-dri mesa-utils xdotool wmctrl openbox imagemagick x11-apps x11-utils
  ffmpeg sox libsox-fmt-all fonts-dejavu-core libgtest-dev libgmock-dev libbenchmark-dev libbox2d-dev valgrind
  clang clang-format libclang-rt-14-dev llvm libavcodec-dev libavformat-dev libswscale-dev"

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

JOBS=${VESK_JOBS:-$(nproc)}
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS"
cmake --install "$BUILD_DIR"
