#!/bin/sh
# Sets everything up and plays the demo game (working directory demo/bin). With no X display the
# game runs on a private screen for a few seconds, starts the level as a player would, and a
# screenshot is saved (VESK_DEMO_SECONDS after the input, default 2); its path is printed.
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
cd "$GAME_BIN"
./vesk &
game=$!
# Play a little, as a player would: start the level from the title screen and run to the right
# (keys are held long enough for a frame to see them).
sleep 2
window=$(xdotool search --name "VESK | Quillfern" 2>/dev/null | head -n 1 || true)
if [ -n "$window" ]; then
    xdotool windowfocus "$window" keydown Return sleep 0.3 keyup Return sleep 2 \
        keydown Right sleep 1 keyup Right 2>/dev/null || true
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
mkdir -p "$ROOT/out"
shot="$ROOT/out/demo-screenshot.png"
# A failed picture still lets the game be closed first; the run then fails.
shot_taken=1
if /usr/bin/import -window root "$shot"; then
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
