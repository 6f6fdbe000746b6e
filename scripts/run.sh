#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments go to the program, except
# --demo first: then a private VNC desktop is started on 127.0.0.1 (scripts/demo-vnc-server.sh), the
# program opens it, and the desktop is stopped when the program ends.
#
#   scripts/run.sh [--demo] [arguments...]
#
# QUENDAL_PROGRAM=<path> runs that program, already built, instead of installing and building.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program=${QUENDAL_PROGRAM:-}
if [ -z "$program" ]; then
    "$top/scripts/install-deps.sh"
    cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAL_TESTS=OFF -DQUENDAL_BENCH=OFF >/dev/null
    cmake --build "$top/build" --target quendal
    program="$top/build/src/app/quendal"
fi

if [ "${1:-}" != "--demo" ]; then
    exec "$program" "$@"
fi
shift
demo=$(mktemp -d)
stop_demo() {
    "$top/scripts/demo-vnc-server.sh" stop "$demo"
    rm -rf "$demo"
}
trap stop_demo EXIT
# A signal ends the program first (it is in the same process group); the desktop goes afterwards.
trap 'exit 130' INT
trap 'exit 143' TERM HUP
"$top/scripts/demo-vnc-server.sh" start "$demo"
"$program" "$(cat "$demo/link")" "$@"
