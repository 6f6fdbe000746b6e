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
# Built with the sanitizers of its tree; leaks of the X libraries are not its subject.
QUENDAL_UPDATER_SCREENSHOTS="$out" ASAN_OPTIONS=detect_leaks=0 "$top/scripts/with-xvfb.sh" \
    timeout 300 "$tests" --gtest_filter=UpdaterDialog.Pages
echo "updater pages: $out/updater-*.png"
