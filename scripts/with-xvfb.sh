#!/usr/bin/env bash
# Runs a command on a private Xvfb display of its own (DISPLAY set, QT_QPA_PLATFORM=xcb) and stops
# the server afterwards; the command's exit status is the script's.
#
#   scripts/with-xvfb.sh <command> [arguments...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh <command> [arguments...]" >&2; exit 2; }
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The server writes its display number once it accepts clients; -noreset keeps it as it is between
# clients. The deadline only ends a start that failed (a loaded machine may take seconds).
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [ -s "$work/display" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        echo "with-xvfb: Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done

DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb "$@"
