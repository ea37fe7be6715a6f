#!/bin/sh
# Makes a Debian 12 root that has only what a player's machine has: a minimal system, Mesa's GL
# drivers, the X, sound and font libraries of a desktop, and nothing of Mono, of the engine's build
# or of any development package. Made once under the given folder and reused: a root that is
# there is never changed, and a half-made one is never used (it is made beside it and moved in).
#
#   tests/ship/player-root.sh ROOT
#
# Needs root (debootstrap and chroot) and the host's package mirror.
set -eu
root=${1:?usage: player-root.sh ROOT}
# What a player's desktop has (beyond a minimal system) that the engine draws, plays and types with.
PLAYER_PACKAGES="libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libgl1 libx11-6 libxrandr2 libxinerama1
  libxcursor1 libxi6 libxext6 libxxf86vm1 libasound2 libpulse0 libfreetype6 libpng16-16 fontconfig"

[ -x "$root/usr/bin/env" ] && [ -f "$root/.player-root" ] && exit 0
command -v debootstrap >/dev/null 2>&1 || { echo "player-root: debootstrap is missing (install the package debootstrap)" >&2; exit 1; }

work=$root.making
rm -rf "$work"
mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
echo "player-root: bootstrapping $root (once; a few minutes)"
debootstrap --variant=minbase bookworm "$work" ${mirror:+"$mirror"} >"$work.log" 2>&1 ||
    { echo "player-root: debootstrap failed (see $work.log)" >&2; exit 1; }
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    cp /etc/apt/sources.list.d/*.sources "$work/etc/apt/sources.list.d/"
    rm -f "$work/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
# shellcheck disable=SC2086 # one word per package
chroot "$work" env DEBIAN_FRONTEND=noninteractive sh -c "apt-get update -qq && apt-get install -y -qq \
    --no-install-recommends $(echo $PLAYER_PACKAGES) && apt-get clean" >>"$work.log" 2>&1 ||
    { echo "player-root: installing the player's libraries failed (see $work.log)" >&2; exit 1; }
touch "$work/.player-root"
rm -rf "$root"
mv "$work" "$root"
rm -f "$work.log"
echo "player-root: $root is ready"
