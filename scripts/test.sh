#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test, then builds the fuzz targets with clang and runs each for a few seconds
# (tests/fuzz/run.sh; QUENDAL_FUZZ_SECONDS=0 skips them). Extra arguments go to ctest (for example
# -R foundation).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON -DQUENDAL_TESTS=ON -DQUENDAL_BENCH=ON >/dev/null
cmake --build "$top/build-test"
cd "$top/build-test"
ctest --output-on-failure -j"$(nproc)" "$@"
if [ "${QUENDAL_FUZZ_SECONDS:-10}" != 0 ]; then
    "$top/tests/fuzz/run.sh"
fi
