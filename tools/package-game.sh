#!/usr/bin/env bash
# Makes a folder that plays a game on a player's machine, and the same as a .tar.gz:
#
#   tools/package-game.sh GAME OUT
#
# OUT/ gets the `play` launcher, the Release engine with its shaders in bin/, the game's
# application.config (with "Hot Reload": false) and Assets/, the game's scripts built in Release,
# ScriptCore.dll, the part of Mono's runtime and class libraries the scripts need (bin/mono/) and
# the shared libraries the engine needs that a player's Debian 12 desktop does not have (lib/).
# The engine and ScriptCore.dll come from the build tree ($VESK_BUILD_DIR, else build/ in the
# repository), which is built first when the engine is not built yet.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VESK_BUILD_DIR:-$repo/build}
helper=$repo/tools/package/package-info.py

say() { printf '[package-game] %s\n' "$*"; }
fail() { printf '[package-game] error: %s\n' "$*" >&2; exit 1; }

usage() {
    cat <<EOF
Usage: tools/package-game.sh GAME OUT

Makes OUT/ (which must not exist yet, or be empty) and OUT.tar.gz: the game in the folder GAME with
the engine, the part of Mono its scripts need and the libraries a player's machine lacks. A player
unpacks it and starts it with
    OUT/play
The engine is taken from \$VESK_BUILD_DIR (default: $repo/build) and built there when missing.
EOF
}

case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    "") usage >&2; exit 2 ;;
esac
[ $# -eq 2 ] || { usage >&2; exit 2; }
game=${1%/}
out=${2%/}
[ -n "$game" ] || game=/
[ -n "$out" ] || fail "OUT cannot be the root folder"

# --- Refusals before anything is made ---------------------------------------------------------
if [ -e "$out" ] && [ ! -d "$out" ]; then fail "$out exists and is not a folder"; fi
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ]; then
    fail "$out is not empty; give a new folder (nothing in it is changed)"
fi
[ -d "$game" ] || fail "$game is not a game folder: there is no such folder"
game=$(cd "$game" && pwd)
# The package copies these folders of the game: it cannot be made inside them.
case "$(realpath -m "$out")/" in
    "$game"/Assets/*|"$game"/SandBoxProject/*) fail "$out is inside $game/Assets or $game/SandBoxProject, which go into the package; give a folder outside them" ;;
esac

# What the tool needs, with the Debian package that has it.
need() { command -v "$1" >/dev/null 2>&1 || fail "\"$1\" is missing: install the package $2 (tools/setup.sh installs everything)"; }
need python3 python3
need mcs mono-mcs
need mono mono-runtime
need ldd libc-bin
need dpkg-query dpkg
need tar tar
need gzip gzip
builder=""
if command -v msbuild >/dev/null 2>&1; then builder=msbuild; else need xbuild mono-xbuild; builder=xbuild; fi
framework=/usr/lib/mono/4.5
mono_config=/etc/mono/config
machine_config=/etc/mono/4.5/machine.config
for file in "$framework/mscorlib.dll" "$mono_config" "$machine_config"; do
    [ -f "$file" ] || fail "$file is missing: install the package mono-runtime (tools/setup.sh installs everything)"
done

# The configuration and the first scene, as the engine will read them.
config=$game/application.config
[ -f "$config" ] || fail "$game has no application.config: it is not a game folder"
reason=$(python3 "$helper" check-json "$config") || fail "$config is not valid JSON: $reason"
scene_name=$(python3 "$helper" first-scene "$config") || fail "$config: $scene_name"
# Scene paths are relative to bin/; the package carries Assets/ only.
scene=$(realpath -m "$game/bin/$scene_name")
case "$scene" in
    "$game"/Assets/*) ;;
    *) fail "the first scene \"$scene_name\" of $config is not inside $game/Assets, which is what the package carries" ;;
esac
[ -f "$scene" ] || fail "the first scene \"$scene_name\" of $config is missing (looked for $scene)"
reason=$(python3 "$helper" check-json "$scene") || fail "the first scene $scene is not valid JSON: $reason"
project=$game/SandBoxProject/SandBox/SandBox/SandBox.csproj
[ -f "$project" ] || fail "$game has no script project (looked for $project)"

# --- The engine -------------------------------------------------------------------------------
engine=$build/app/vesk
core=$build/managed/ScriptCore.dll
if [ ! -x "$engine" ] || [ ! -f "$core" ]; then
    need cmake cmake
    say "no built engine in $build: building it in Release (the first build takes a few minutes)"
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null ||
            fail "configuring the build in $build failed (messages above); run tools/setup.sh for the packages"
    fi
    cmake --build "$build" -j"$(nproc)" --target vesk vesk_scriptcore ||
        fail "building the engine in $build failed (messages above)"
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ "$build_type" = Release ] ||
    fail "the engine in $build is a \"$build_type\" build, not Release; give a Release build folder as VESK_BUILD_DIR"
[ -x "$engine" ] || fail "the build made no engine at $engine"
[ -f "$core" ] || fail "the build made no ScriptCore.dll at $core"

# --- The package, made in OUT; a failure takes away what was made ------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-package.XXXXXX")
out_was_there=0
[ -d "$out" ] && out_was_there=1
made_out=0
finished=0
cleanup() {
    rm -rf "$work"
    [ "$finished" -eq 0 ] && [ "$made_out" -eq 1 ] || return 0
    # An empty folder given as OUT stays, empty.
    if [ "$out_was_there" -eq 1 ]; then find "$out" -mindepth 1 -delete; else rm -rf "$out"; fi
}
trap cleanup EXIT

say "building the scripts of $game in Release with $builder"
# Absolute output folders: the tool takes relative ones from the project's folder. The game folder
# itself is not written to.
if ! "$builder" /nologo /v:minimal /p:Configuration=Release "/p:OutputPath=$work/scripts/" \
    "/p:BaseIntermediateOutputPath=$work/scripts/obj/" "/p:IntermediateOutputPath=$work/scripts/obj/" "$project"; then
    fail "the scripts of $game do not build (the compiler's errors are above)"
fi
[ -f "$work/scripts/SandBox.dll" ] || fail "the build of $project made no SandBox.dll"

mkdir -p "$out"
made_out=1
out=$(cd "$out" && pwd)
say "packaging $game into $out"

# The engine and its shaders.
mkdir -p "$out/bin/Shaders" "$out/lib"
cp "$engine" "$out/bin/vesk"
cp "$repo"/shaders/*.vert "$repo"/shaders/*.frag "$repo"/shaders/*.meta "$out/bin/Shaders/"

# The game: its configuration (a player has no build tools, so no hot reload), its assets with their
# meta files, the engine's ScriptCore.dll and the Release scripts. Links are copied as what they
# point to.
python3 "$helper" shipped-config "$config" "$out/application.config"
cp -rL "$game/Assets" "$out/Assets"
# Assets/Scripts holds the engine's library (with its debug symbols in a game folder): the package
# carries the engine's ScriptCore.dll alone.
rm -rf "$out/Assets/Scripts"
mkdir -p "$out/Assets/Scripts" "$out/SandBoxProject/Assets/Scripts"
if [ -f "$game/Assets/Scripts/ScriptCore.dll" ] && ! cmp -s "$core" "$game/Assets/Scripts/ScriptCore.dll"; then
    say "note: $game/Assets/Scripts/ScriptCore.dll is not the engine's; the package gets the engine's"
fi
cp "$core" "$out/Assets/Scripts/ScriptCore.dll"
cp "$work/scripts/SandBox.dll" "$out/SandBoxProject/Assets/Scripts/SandBox.dll"

# Mono: the framework assemblies the scripts reference (and what those reference), the runtime's
# native helpers they call into, and its configuration; the engine uses these in place of the
# system's when bin/mono/lib/4.5 is there.
mcs -nologo -out:"$work/AssemblyClosure.exe" "$repo/tools/package/AssemblyClosure.cs" >/dev/null ||
    fail "the assembly lister did not compile (messages above)"
mono "$work/AssemblyClosure.exe" "$framework" "$out/Assets/Scripts/ScriptCore.dll" \
    "$out/SandBoxProject/Assets/Scripts/SandBox.dll" >"$work/assemblies" ||
    fail "the scripts reference assemblies that Mono does not have (above)"
mono_dir=$out/bin/mono
mkdir -p "$mono_dir/lib/4.5" "$mono_dir/etc/mono/4.5"
shipped_assemblies=()
while read -r assembly; do
    mkdir -p "$(dirname "$mono_dir/lib/4.5/$assembly")"
    cp -L "$framework/$assembly" "$mono_dir/lib/4.5/$assembly"
    shipped_assemblies+=("$mono_dir/lib/4.5/$assembly")
done <"$work/assemblies"
cp "$mono_config" "$mono_dir/etc/mono/config"
cp "$machine_config" "$mono_dir/etc/mono/4.5/machine.config"
python3 "$helper" native-helpers "$mono_config" "${shipped_assemblies[@]}" \
    "$out/Assets/Scripts/ScriptCore.dll" "$out/SandBoxProject/Assets/Scripts/SandBox.dll" >"$work/helpers"
native=()
while read -r library; do
    [ -f "/usr/lib/$library" ] || fail "Mono's native helper /usr/lib/$library is missing: install the package mono-runtime"
    cp -L "/usr/lib/$library" "$mono_dir/lib/$library"
    native+=("$mono_dir/lib/$library")
done <"$work/helpers"

# The shared libraries: everything the engine and the native helpers load, as the dynamic linker
# finds them here, except what a player's desktop has (the packages of tools/package/player-packages.txt
# and everything they depend on).
python3 "$helper" desktop-libraries "$repo/tools/package/player-packages.txt" >"$work/desktop" ||
    fail "$(cat "$work/desktop")"
ldd "$out/bin/vesk" "${native[@]}" >"$work/ldd" || fail "ldd could not read the engine's libraries"
if grep -q 'not found' "$work/ldd"; then
    fail "the engine needs libraries this machine does not have: $(grep 'not found' "$work/ldd" | awk '{print $1}' | sort -u | tr '\n' ' ')"
fi
awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}' "$work/ldd" | sort -u | while read -r name path; do
    grep -qxF "$name" "$work/desktop" && continue
    cp -L "$path" "$out/lib/$name"
done

cat >"$out/play" <<'EOF'
#!/bin/sh
# Starts the game, from any folder: the engine runs in bin/ with the libraries of lib/.
here=$(dirname "$(readlink -f "$0")")
LD_LIBRARY_PATH="$here/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export LD_LIBRARY_PATH
cd "$here/bin" || exit 1
exec ./vesk "$@"
EOF
chmod +x "$out/play"

# Nothing in the package may name where it was made.
places=("$repo" "$game")
[ -d "$build" ] && places+=("$(cd "$build" && pwd)")
[ -n "${HOME:-}" ] && [ "$HOME" != / ] && places+=("$HOME/")
for place in "${places[@]}"; do
    if found=$(grep -rlF -- "$place" "$out"); then
        fail "these files of the package name $place, which a player does not have: $(echo "$found" | tr '\n' ' ')"
    fi
done

# Size by part.
size() { du -sb "$@" | awk '{sum += $1} END {printf "%.1f MB", sum / 1000000}'; }
say "engine:    $(size "$out/bin/vesk" "$out/bin/Shaders" "$out/play")"
say "Mono:      $(size "$out/bin/mono") ($(wc -l <"$work/assemblies") assemblies, ${#native[@]} native helpers)"
say "libraries: $(size "$out/lib") ($(find "$out/lib" -type f | wc -l) files)"
say "assets:    $(size "$out/Assets" "$out/SandBoxProject" "$out/application.config")"

parent=$(dirname "$out")
tar -C "$parent" --owner=0 --group=0 --numeric-owner -czf "$out.tar.gz" "$(basename "$out")"
finished=1
say "total:     $(size "$out"), $(size "$out.tar.gz") packed"
printf '[package-game] done: %s and %s. A player unpacks it and starts the game with\n    %q/play\n' "$out" "$out.tar.gz" "$(basename "$out")"
