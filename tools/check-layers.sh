#!/bin/sh
# Fails when an engine source includes a header of a higher layer, or forward-declares a class or
# struct that a higher layer defines. The layers, from the ground up (each is one library):
#   video/mpeg1 (the decoder, no engine library below it), platform, audio/sound (the mixer),
#   app's top folder (vesk_core: window, configuration, console capture), ecs, assets, input, render,
#   physics, audio, video, statemachine, transform (reads the drawing and physics records),
#   tilemap (Tiled maps drawn, collided and turned into entities), scene, scripting, app/engine
#   and app/main.cpp.
# A library may include and name its own headers and those of any lower layer.
# Usage: tools/check-layers.sh [ROOT]   (ROOT defaults to the source tree this script is in)
set -eu
ROOT=${1:-$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)}
ROOT=$(CDPATH= cd -- "$ROOT" && pwd)
FOLDERS="platform ecs assets input render physics audio video statemachine transform tilemap scene scripting app"

rank() { # the rank of a path such as "render/Mesh.h"; -1 outside the engine's folders
    case "$1" in
    video/mpeg1/*) echo 0 ;;
    platform/*) echo 1 ;;
    audio/sound/*) echo 2 ;;
    app/engine/* | app/main.cpp) echo 16 ;;
    app/*) echo 3 ;;
    transform/*) echo 12 ;;
    ecs/*) echo 4 ;;
    assets/*) echo 5 ;;
    input/*) echo 6 ;;
    render/*) echo 7 ;;
    physics/*) echo 8 ;;
    audio/*) echo 9 ;;
    video/*) echo 10 ;;
    statemachine/*) echo 11 ;;
    tilemap/*) echo 13 ;;
    scene/*) echo 14 ;;
    scripting/*) echo 15 ;;
    *) echo -1 ;;
    esac
}

SOURCES=$(for folder in $FOLDERS; do
    [ -d "$ROOT/$folder" ] && find "$ROOT/$folder" -type f \( -name '*.h' -o -name '*.cpp' \)
done | sort)

# Where each class or struct is defined: "Name path" lines, from the headers' definitions
# ("class Name {", "struct Name : Base {", "class Name final", templates included).
DEFINITIONS=$(for file in $SOURCES; do
    case "$file" in *.h) ;; *) continue ;; esac
    sed -n 's/^\(template *<[^>]*> *\)\{0,1\}\(class\|struct\) \([A-Za-z_][A-Za-z0-9_]*\)\( final\)\{0,1\} *[:{].*/\3/p' "$file" |
        while read -r name; do echo "$name ${file#$ROOT/}"; done
done)

for file in $SOURCES; do
    relative=${file#$ROOT/}
    own=$(rank "$relative")
    grep -o '^#include "[^"]*"' "$file" | sed 's/#include "\(.*\)"/\1/' | while read -r header; do
        target=$(rank "$header")
        [ "$target" -lt 0 ] && continue
        if [ "$target" -gt "$own" ]; then
            echo "$relative: includes $header, from a higher layer" >&2
            echo fail
        fi
    done
    sed -n 's/^ *\(template *<[^>]*> *\)\{0,1\}\(class\|struct\) \([A-Za-z_][A-Za-z0-9_]*\) *;.*/\3/p' "$file" |
        while read -r name; do
            echo "$DEFINITIONS" | awk -v n="$name" '$1 == n { print $2 }' | while read -r definer; do
                target=$(rank "$definer")
                if [ "$target" -gt "$own" ]; then
                    echo "$relative: declares $name, which $definer defines in a higher layer" >&2
                    echo fail
                fi
            done
        done
done | grep -q fail && failed=1 || failed=0
[ "$failed" -eq 0 ] && echo "[check-layers] Every include and declaration points to the same or a lower layer"
exit "$failed"
