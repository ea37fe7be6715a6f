#!/bin/sh
# Sets everything up and plays the demo game (working directory demo/bin). With no X display the
# game runs on a private screen for a few seconds, skips the intro, starts the level and runs and
# jumps as a player would, and a screenshot of the window is saved (VESK_DEMO_SECONDS after the
# input, default 2); its path is printed.
set -eu
ROOT=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
GAME_BIN="$ROOT/demo/bin"

if [ "${1:-}" != "--on-private-screen" ]; then
    "$ROOT/tools/setup.sh"
    cd "$GAME_BIN"
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        exec ./vesk
    fi
    exec "$ROOT/tools/with-display.sh" "$ROOT/tools/run-demo.sh" --on-private-screen
fi

# On the private screen: play, take the picture, then close the window as a player does.
mkdir -p "$ROOT/out"
# What the game's scripts report (standard output) is kept to follow the game; diagnostics still
# reach the terminal on the standard error stream.
reports="$ROOT/out/demo-reports.txt"
cd "$GAME_BIN"
./vesk >"$reports" &
game=$!
# Waits (at most 30 s, the game may run slowly) until the game has reported the line $1.
await_report() {
    tries=0
    until grep -qx "\[Quillfern\] $1" "$reports" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 150 ] || ! kill -0 "$game" 2>/dev/null; then
            echo "[run-demo] The game did not report \"$1\"" >&2
            return 1
        fi
        sleep 0.2
    done
}
# Play a little, as a player would: skip the intro, start the level from the title screen, run to
# the right and jump (keys are held long enough for a frame to see them).
window=""
if await_report "Intro playing"; then
    window=$(xdotool search --name "VESK | Quillfern" 2>/dev/null | head -n 1 || true)
fi
# A key is held until the game has seen it, however slowly it runs.
hold_until() {
    xdotool keydown "$1" 2>/dev/null || true
    await_report "$2" || true
    xdotool keyup "$1" 2>/dev/null || true
}
if [ -n "$window" ]; then
    xdotool windowfocus "$window" 2>/dev/null || true
    hold_until space "Title menu shown"
    hold_until Return "Level started with 8 coins"
    xdotool keydown Right sleep 1.2 keydown space sleep 0.6 keyup space sleep 1.2 keyup Right 2>/dev/null || true
fi
sleep "${VESK_DEMO_SECONDS:-2}"
if ! kill -0 "$game" 2>/dev/null; then
    set +e
    wait "$game"
    status=$?
    echo "[run-demo] The game ended before the screenshot (status $status)" >&2
    [ "$status" -ne 0 ] || status=1
    exit "$status"
fi
shot="$ROOT/out/demo-screenshot.png"
# A failed picture still lets the game be closed first; the run then fails.
shot_taken=1
if /usr/bin/import -window "${window:-root}" "$shot"; then
    echo "[run-demo] Screenshot of the running demo: $shot"
else
    echo "[run-demo] The screenshot could not be taken" >&2
    shot_taken=0
fi

wmctrl -c "VESK | Quillfern" || true
tries=0
while kill -0 "$game" 2>/dev/null && [ "$tries" -lt 100 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
if kill -0 "$game" 2>/dev/null; then
    echo "[run-demo] The game did not close within 10 s of the close request; stopping it" >&2
    kill "$game"
fi
set +e
wait "$game"
status=$?
echo "[run-demo] The game exited with status $status"
[ "$shot_taken" -eq 1 ] || exit 1
exit "$status"
