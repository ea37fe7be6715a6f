#!/bin/sh
# Makes a Debian 12 root that has only what a player's machine has: a minimal system and the
# packages of tools/package/player-packages.txt (Mesa's GL drivers, the X, sound and font libraries
# of a desktop), nothing of Mono, of the engine's build or of any development package. Made once
# under the given folder and reused while the list stays the same; a half-made root is never used
# (it is made beside it and moved in).
#
#   tests/ship/player-root.sh ROOT
#
# Needs root (debootstrap and chroot) and the host's package mirror.
set -eu
root=${1:?usage: player-root.sh ROOT}
# What a player's desktop has (beyond a minimal system): the list the packaging tool leaves out.
packages=$(CDPATH= cd -- "$(dirname -- "$0")/../.." && pwd)/tools/package/player-packages.txt
PLAYER_PACKAGES=$(tr -s ' \n' '  ' <"$packages")

# A root made from this same list is kept; one made from another list is made again.
ready() { [ -x "$root/usr/bin/env" ] && [ "$(cat "$root/.player-root" 2>/dev/null)" = "$PLAYER_PACKAGES" ]; }
ready && exit 0
[ "$(id -u)" -eq 0 ] || { echo "player-root: making $root needs root (debootstrap and chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null 2>&1 || { echo "player-root: debootstrap is missing (install the package debootstrap)" >&2; exit 1; }

# One maker at a time; a second waits and takes the first one's root.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
ready && exit 0

work=$root.making
rm -rf "$work"
mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
echo "player-root: bootstrapping $root (once; a few minutes)"
debootstrap --variant=minbase bookworm "$work" ${mirror:+"$mirror"} >"$work.log" 2>&1 ||
    { echo "player-root: debootstrap failed ($work.log):" >&2; tail -n 15 "$work.log" >&2; exit 1; }
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    cp /etc/apt/sources.list.d/*.sources "$work/etc/apt/sources.list.d/"
    rm -f "$work/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
# shellcheck disable=SC2086 # one word per package
chroot "$work" env DEBIAN_FRONTEND=noninteractive sh -c "apt-get update -qq && apt-get install -y -qq \
    --no-install-recommends $PLAYER_PACKAGES && apt-get clean" >>"$work.log" 2>&1 ||
    { echo "player-root: installing the player's libraries failed ($work.log):" >&2; tail -n 15 "$work.log" >&2; exit 1; }
printf '%s\n' "$PLAYER_PACKAGES" >"$work/.player-root"
rm -rf "$root"
mv "$work" "$root"
rm -f "$work.log"
echo "player-root: $root is ready"
