#!/bin/sh
# The run command (tools/setup.sh without --tests) builds only its list of targets: none of them,
# nor anything they depend on, may be a test, benchmark or fuzz program. Configures a fresh build
# folder and follows the build's own target graph from each listed target.
set -eu
ROOT=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$ROOT" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release >/dev/null
graph="$build/CMakeFiles/Makefile2"

targets=$(sed -n '/^DEMO_TARGETS="/,/"$/p' "$ROOT/tools/setup.sh" | sed 's/^DEMO_TARGETS=//; s/"//g')
[ -n "$targets" ] || { echo "no DEMO_TARGETS in tools/setup.sh" >&2; exit 1; }

# Each target's rule is "<folder>/CMakeFiles/<name>.dir/all"; its dependencies follow on lines of its own.
todo=""
for name in $targets; do
    rule=$(grep -o "^[^ :]*CMakeFiles/$name\.dir/all:" "$graph" | head -n 1 | sed 's/:$//')
    [ -n "$rule" ] || { echo "tools/setup.sh builds \"$name\", which is no target of the build" >&2; exit 1; }
    todo="$todo $rule"
done
seen=" "
while [ -n "$(echo $todo)" ]; do
    set -- $todo
    rule=$1
    shift
    todo="$*"
    case "$seen" in *" $rule "*) continue ;; esac
    seen="$seen$rule "
    todo="$todo $(grep "^$rule: " "$graph" | sed 's/^[^ ]* //' | tr '\n' ' ')"
done

failed=0
for rule in $seen; do
    name=$(basename "$(dirname "$rule")" .dir)
    case "$rule" in
        tests/* | bench/* | fuzz/* | */test_* | */bench_* | */fuzz_*)
            echo "the run command builds $name ($rule)" >&2
            failed=1
            ;;
    esac
done
[ "$failed" -eq 0 ] && echo "the run command builds $(echo $seen | wc -w) targets, none of them a test program"
exit "$failed"
