#!/usr/bin/env bash
# Takes one picture of each page of the updater's window (checking, up to date, update available with
# release notes, downloading, ready, error) on a private Xvfb display and keeps them in the build tree
# for review: <build>/artefacts/updater-<page>.png. Prints the folder.
#
#   scripts/updater-screenshots.sh [build tree]      (default: build-test, CI's first tree)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-test}
tests="$build/tests/update/qt/update_qt_tests"
if [ ! -x "$tests" ]; then
    echo "updater-screenshots: $tests is not built (ninja -C $build update_qt_tests)" >&2
    exit 1
fi
out="$build/artefacts"
mkdir -p "$out"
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

# The server writes its display number once it accepts clients; -noreset keeps it as it is between clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
[ -s "$work/display" ] || { echo "updater-screenshots: Xvfb did not start" >&2; exit 1; }

# Built with the sanitizers of its tree; leaks of the X libraries are not its subject.
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    QUENDAL_UPDATER_SCREENSHOTS="$out" timeout 300 "$tests" --gtest_filter=UpdaterDialog.Pages
echo "updater pages: $out/updater-*.png"
