#!/bin/sh
# Runs the layer check on small planted source trees, one per case, and compares its verdict and
# its first complaint with the expected ones.
# Usage: tests/layers/planted-trees.sh CHECK_LAYERS_SCRIPT
set -eu
CHECK=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

# plant NAME EXPECTED FILE=TEXT... : EXPECTED is "pass" or the complaint the check must print.
plant() {
    name=$1 expected=$2
    shift 2
    root="$WORK/$name"
    mkdir -p "$root"
    for entry in "$@"; do
        path=${entry%%=*}
        mkdir -p "$root/$(dirname "$path")"
        printf '%s\n' "${entry#*=}" >"$root/$path"
    done
    if output=$("$CHECK" "$root" 2>&1); then verdict=pass; else verdict=$(printf '%s\n' "$output" | head -n 1); fi
    if [ "$verdict" != "$expected" ]; then
        echo "FAILED $name: expected \"$expected\", got \"$verdict\"" >&2
        failures=$((failures + 1))
    else
        echo "ok $name"
    fi
}

SYSTEM='render/RenderSystem.h=class RenderSystem : public System {
};'
MACHINE='statemachine/StateMachine.h=template <typename Owner> class StateMachine {
};'

plant includes-downward pass 'platform/Clock.h=struct Clock {};' 'render/Mesh.h=#include "platform/Clock.h"'
plant includes-upward 'ecs/Store.h: includes render/Mesh.h, from a higher layer' \
    'render/Mesh.h=struct Mesh {};' 'ecs/Store.h=#include "render/Mesh.h"'
plant declares-upward-class 'ecs/Coordinator.h: declares RenderSystem, which render/RenderSystem.h defines in a higher layer' \
    "$SYSTEM" 'ecs/Coordinator.h=class RenderSystem;'
plant declares-upward-template 'ecs/Components.h: declares StateMachine, which statemachine/StateMachine.h defines in a higher layer' \
    "$MACHINE" 'ecs/Components.h=template <typename Owner> class StateMachine;'
plant declares-upward-indented 'physics/Step.h: declares TransformSystem, which transform/TransformSystem.h defines in a higher layer' \
    'transform/TransformSystem.h=class TransformSystem final {};' 'physics/Step.h=    struct TransformSystem;'
plant declares-downward pass 'ecs/Coordinator.h=class Coordinator {
};' 'render/Mesh.h=class Coordinator;'
plant declares-undefined pass 'ecs/Store.h=class SomethingElsewhere;'
plant sound-below-audio 'audio/sound/SoundMixer.h: includes audio/AudioSystem.h, from a higher layer' \
    'audio/AudioSystem.h=struct AudioSystem {};' 'audio/sound/SoundMixer.h=#include "audio/AudioSystem.h"'
plant decoder-below-platform 'video/mpeg1/Mpeg1.h: includes platform/Log.h, from a higher layer' \
    'platform/Log.h=struct Log {};' 'video/mpeg1/Mpeg1.h=#include "platform/Log.h"'
plant core-below-ecs 'app/Application.cpp: includes ecs/Coordinator.h, from a higher layer' \
    'ecs/Coordinator.h=struct Coordinator {};' 'app/Application.cpp=#include "ecs/Coordinator.h"'
plant engine-on-top pass 'scripting/ScriptHost.h=struct ScriptHost {};' 'app/engine/Engine.cpp=#include "scripting/ScriptHost.h"'
plant transform-reads-records pass 'physics/PhysicsRecords.h=struct Rigidbody2D {};' \
    'transform/TransformSystem.cpp=#include "physics/PhysicsRecords.h"'
plant physics-below-transform 'physics/PhysicsSystem.cpp: includes transform/TransformSystem.h, from a higher layer' \
    'transform/TransformSystem.h=struct TransformSystem {};' 'physics/PhysicsSystem.cpp=#include "transform/TransformSystem.h"'
plant tilemap-between-transform-and-scene 'tilemap/TilemapSystem.cpp: includes scene/SceneManager.h, from a higher layer' \
    'transform/TransformSystem.h=struct TransformSystem {};' 'tilemap/TilemapSystem.cpp=#include "transform/TransformSystem.h"
#include "scene/SceneManager.h"' 'scene/SceneManager.h=struct SceneManager {};'

[ "$failures" -eq 0 ]
