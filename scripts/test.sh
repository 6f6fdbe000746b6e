#!/usr/bin/env bash
# The CI command. Installs what is missing, checks the formatting (tools/check_format.sh) and the
# include structure (tools/check_include_cycles.py), builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer and warnings as errors, runs every
# test in a random order, each test a process of its own (and each test program once whole, shuffled),
# then builds the threaded libraries' test programs with ThreadSanitizer and runs them
# (QUENDAL_TSAN=0 skips that), then builds the fuzz targets with clang and runs each for a few seconds
# (tests/fuzz/run.sh; QUENDAL_FUZZ_SECONDS=0 skips them). QUENDAL_FORMAT_CHECK=0 skips the format
# check. Extra arguments go to the first ctest (for example -R foundation, or -L net for one program).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# The time of each phase, printed at the end whether the run passes or fails (docs/ci.md keeps them).
phase_names=()
phase_seconds=()
phase_started=0
phase_name=""
run_started=$SECONDS
phase() {
    phase_end
    phase_name="$1"
    phase_started=$SECONDS
    echo "== $phase_name"
}
phase_end() {
    if [ -n "$phase_name" ]; then
        phase_names+=("$phase_name")
        phase_seconds+=($((SECONDS - phase_started)))
        phase_name=""
    fi
}
print_phases() {
    local status=$?
    phase_end
    echo "phase times (seconds, $(nproc) cores):"
    local i
    for i in "${!phase_names[@]}"; do
        printf '  %-28s %6d\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
    done
    printf '  %-28s %6d\n' "whole run" $((SECONDS - run_started))
    return $status
}
trap print_phases EXIT

phase "install"
"$top/scripts/install-deps.sh"
phase "format and include checks"
if [ "${QUENDAL_FORMAT_CHECK:-1}" != 0 ]; then
    "$top/tools/check_format.sh"
fi
# No include cycle, no platform or Qt header where it does not belong, the foundation's layers kept.
python3 "$top/tools/check_include_cycles.py"

phase "build (ASan+UBSan)"
cmake -S "$top" -B "$top/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON -DQUENDAL_TESTS=ON \
    -DQUENDAL_BENCH=ON -DQUENDAL_WERROR=ON >/dev/null
cmake --build "$top/build-test"
phase "tests (ASan+UBSan)"
(cd "$top/build-test" && ctest --output-on-failure -j"$jobs" --schedule-random "$@")

# ThreadSanitizer cannot share a build with AddressSanitizer: a tree of its own, with the test programs
# of the libraries that run threads. Any report ends the test program (halt_on_error) and fails it.
if [ "${QUENDAL_TSAN:-1}" != 0 ]; then
    tsan="$top/build-tsan"
    cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_TSAN=ON -DQUENDAL_TESTS=ON \
        -DQUENDAL_BENCH=OFF -DQUENDAL_WERROR=ON >/dev/null
    programs=()
    for program in foundation foundation_qt net http gateway cloud qdp rfb ssh media_audio platform_com \
        platform_direct3d ngl ngl_d3d11 discovery; do
        if ninja -C "$tsan" -t query "${program}_tests" >/dev/null 2>&1; then programs+=("$program"); fi
    done
    phase "build (TSan)"
    cmake --build "$tsan" --target $(printf '%s_tests ' "${programs[@]}")
    phase "tests (TSan)"
    labels="^($(IFS='|'; echo "${programs[*]}"))\$"
    echo "ThreadSanitizer: ${programs[*]}"
    (cd "$tsan" && timeout --kill-after=30 "${QUENDAL_TSAN_SECONDS:-1800}" \
        ctest --output-on-failure -j"$jobs" --schedule-random -L "$labels")
fi

if [ "${QUENDAL_FUZZ_SECONDS:-10}" != 0 ]; then
    phase "fuzz targets (build and run)"
    "$top/tests/fuzz/run.sh"
fi
