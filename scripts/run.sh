#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Extra arguments go to the program.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAL_TESTS=OFF -DQUENDAL_BENCH=OFF >/dev/null
cmake --build "$top/build" --target quendal
exec "$top/build/src/app/quendal" "$@"
