#!/bin/sh
# Fails when a source file named by tools/format-checked.txt differs from what clang-format makes of
# it under the tree's .clang-format. Each line of the list is a git pathspec ("render/Mesh.cpp", or a
# pattern such as "*.cpp"); blank lines and lines starting with # are skipped. A line that names no
# tracked file fails too, so the list cannot go stale.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
LIST=${1:-$ROOT/tools/format-checked.txt}
FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$FORMAT" >/dev/null 2>&1 || FORMAT=clang-format
if ! command -v "$FORMAT" >/dev/null 2>&1; then
    echo "[check-format] error: clang-format is not installed (tools/setup.sh installs it)" >&2
    exit 1
fi
cd "$ROOT"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "[check-format] error: $ROOT is not a git checkout: the checked files are the tracked ones" >&2
    exit 1
fi

failed=0
files=$(mktemp)
trap 'rm -f "$files"' EXIT
while IFS= read -r spec || [ -n "$spec" ]; do
    case "$spec" in '' | '#'*) continue ;; esac
    if [ -z "$(git ls-files -- "$spec")" ]; then
        echo "[check-format] error: $spec in ${LIST#$ROOT/} names no tracked file" >&2
        failed=1
    fi
    git ls-files -- "$spec" >>"$files"
done <"$LIST"

checked=0
for file in $(sort -u "$files"); do
    checked=$((checked + 1))
    if ! "$FORMAT" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "[check-format] error: $file is not formatted: run $FORMAT -i $file" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "[check-format] $checked files match .clang-format"
exit "$failed"
