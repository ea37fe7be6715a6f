#!/bin/sh
# Fails when an engine source includes a header of a higher layer. The layers, from the ground up:
#   platform, ecs (and ecs/transform above it), assets, input, render, physics, audio, video,
#   statemachine, scene, scripting, app.
# A folder (with its subfolders) may include its own headers and those of any lower layer.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
LAYERS="platform ecs ecs/transform assets input render physics audio video statemachine scene scripting app"

rank() { # the layer index of a path such as "render/Mesh.h" or "ecs/transform/TransformSystem.h"
    path=$1; i=0; found=-1
    for layer in $LAYERS; do
        case "$path" in "$layer"/*) found=$i ;; esac
        i=$((i + 1))
    done
    echo "$found"
}

failed=0
for folder in platform ecs assets input render physics audio video statemachine scene scripting app; do
    for file in $(find "$ROOT/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort); do
        own=$(rank "${file#$ROOT/}")
        grep -o '^#include "[^"]*"' "$file" | sed 's/#include "\(.*\)"/\1/' | while read -r header; do
            target=$(rank "$header")
            [ "$target" -lt 0 ] && continue
            if [ "$target" -gt "$own" ]; then
                echo "${file#$ROOT/}: includes $header, from a higher layer" >&2
                echo fail
            fi
        done
    done
done | grep -q fail && failed=1
[ "$failed" -eq 0 ] && echo "[check-layers] Every include points to the same or a lower layer"
exit "$failed"
