#!/bin/sh
# Runs a command on the X display in DISPLAY or, when there is none or it does not answer, on a
# private Xvfb screen (1920x1080) with the openbox window manager, removed afterwards. Exits with
# the command's status.
set -eu
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
server=$!
window_manager=""
cleanup() {
    [ -n "$window_manager" ] && kill "$window_manager" 2>/dev/null
    kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -f "$number_file"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

tries=0
while [ ! -s "$number_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "[with-display] Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$number_file")"
export DISPLAY

openbox >/dev/null 2>&1 &
window_manager=$!
tries=0
until wmctrl -m >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && { echo "[with-display] openbox did not start" >&2; exit 1; }
    sleep 0.1
done

set +e
"$@"
status=$?
set -e
exit "$status"
