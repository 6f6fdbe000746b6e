#!/usr/bin/env bash
# The CI command. Installs what is missing, checks the formatting (tools/check_format.sh) and the
# include structure (tools/check_include_cycles.py), then:
# - builds everything once with clang, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer's
#   coverage hooks and warnings as errors (tree build-test): libraries, test programs and fuzz
#   targets, and the benchmarks compiled (not linked);
# - runs every test suite, each a process of its own, and each test program once whole, shuffled (the
#   whole runs first, being the longest), but for the program's own tests (program_peers);
# - runs each fuzz target of tests/fuzz/ for a few seconds, side by side (QUENDAL_FUZZ_SECONDS, default
#   6; 0 skips them; tests/fuzz/run.sh);
# - builds the program and every library file by file, as scripts/run.sh does, and the threaded
#   libraries' test programs, with g++ and ThreadSanitizer (tree build-tsan), and runs each of those
#   programs whole, shuffled (QUENDAL_TSAN=0 skips that).
# QUENDAL_TEST_ACCOUNT=1 makes the system test accounts first (scripts/make-test-account.sh: root; CI
# sets it), for the tests of peers that check system passwords. QUENDAL_FORMAT_CHECK=0 skips the format
# check. Extra arguments go to the first ctest (for example -R foundation, or -L net for one program).
# The time of each phase is printed at the end (docs/ci.md).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# Tests spend much of their time waiting on peers, sockets and timers: two per core keep the cores busy.
test_jobs=$((jobs * 2))

# The test programs of the libraries that run threads: the ThreadSanitizer phase runs these.
tsan_programs=(foundation foundation_qt net http gateway peerlink cloud servers qdp filemanager rfb ssh media_audio platform_com platform_direct3d ngl clipboard
    ngl_d3d11 ngl_video renderer_api renderer discovery update update_qt viewer_qt app platform_rdpcontrol
    platform_rdpcontrol_qt webapi)

# The ThreadSanitizer tree's build while the first test phase runs (below), and its log.
tsan_build_pid=""
tsan="$top/build-tsan"
tsan_build_log="$top/build-tsan.log"

# The time of each phase, printed at the end whether the run passes or fails.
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
# When a test phase fails, why: the failure lines of each failed test, printed at the very end (a CI
# page keeps the start and the end of a run, and a failed program's output can be thousands of lines).
failed_log=""
print_phases() {
    local status=$?
    phase_end
    if [ -n "$failed_log" ]; then
        /usr/bin/python3 "$top/tools/failure_digest.py" "$failed_log" 60 || true
    fi
    echo "phase times (seconds, $jobs cores):"
    local i
    for i in "${!phase_names[@]}"; do
        printf '  %-36s %6d\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
    done
    printf '  %-36s %6d\n' "whole run" $((SECONDS - run_started))
    if [ -n "$tsan_build_pid" ]; then
        kill -- "-$tsan_build_pid" 2>/dev/null || true
    fi
    return $status
}
trap print_phases EXIT

phase "install"
"$top/scripts/install-deps.sh"
# The system accounts the tests of danted's, xrdp's and sshd's logins use, only when asked (CI asks:
# .ci/run); without them those tests skip, saying so.
if [ "${QUENDAL_TEST_ACCOUNT:-0}" = 1 ]; then
    "$top/scripts/make-test-account.sh"
fi

phase "format and include checks"
if [ "${QUENDAL_FORMAT_CHECK:-1}" != 0 ]; then
    "$top/tools/check_format.sh"
fi
# No include cycle, no platform or Qt header where it does not belong, the foundation's layers kept,
# no library including a header of a library it does not link.
python3 "$top/tools/check_include_cycles.py"
# The architecture page's generated parts and the README's layout agree with the CMake files, the
# page's code citations with the sources, and src/CMakeLists.txt adds the libraries level by level;
# the checks' own tests.
python3 "$top/tools/library_graph.py" --check
PYTHONDONTWRITEBYTECODE=1 python3 -m unittest discover -s "$top/tests/tools" -p 'test_*.py'
# Every image the code loads is in the resources.
python3 "$top/tools/check_image_resources.py"

# One instrumented tree serves the tests, the benchmarks (compiled, not linked) and the fuzz targets.
# Unity batches, line tables only and a precompiled header for the test programs keep the cold build
# within CI's budget (docs/ci.md).
phase "build (clang, ASan+UBSan, fuzz hooks)"
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Checked \
    -DQUENDAL_SANITIZE=ON -DQUENDAL_FUZZ=ON -DQUENDAL_TESTS=ON -DQUENDAL_BENCH=ON -DQUENDAL_BENCH_COMPILE_ONLY=ON \
    -DQUENDAL_WERROR=ON -DQUENDAL_UNITY_BUILD=ON -DQUENDAL_LINKER=lld -DQUENDAL_TEST_PROCESS=suite -DQUENDAL_PCH=ON \
    >/dev/null
cmake --build "$top/build-test"

# The ThreadSanitizer tree (phase "build (g++, TSan)" below) is built while the first test phase
# runs, at the lowest priority: the tests spend much of their time waiting on peers, sockets and
# timers, and the build takes the cores they leave idle (on two cores it hid most of its time there;
# docs/ci.md). Its own process group, so that a failed or interrupted run ends it.
tsan_configure_and_build() {
    local started=$SECONDS
    cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Checked -DQUENDAL_TSAN=ON -DQUENDAL_TESTS=ON \
        -DQUENDAL_BENCH=OFF -DQUENDAL_WERROR=ON -DQUENDAL_UNITY_BUILD=ON -DQUENDAL_UNITY_REVERSED=ON \
        -DQUENDAL_UNITY_LIBRARIES=OFF -DQUENDAL_LINKER=lld >/dev/null
    local programs=() program
    for program in "${tsan_programs[@]}"; do
        if ninja -C "$tsan" -t query "${program}_tests" >/dev/null 2>&1; then programs+=("$program"); fi
    done
    echo "${programs[*]}" >"$tsan/tsan-programs.txt"
    # Every library too, also those the program does not link: each of their files compiled on its own.
    local libraries
    libraries=$(cut -f1 "$tsan/library_graph.txt" | tr '\n' ' ')
    cmake --build "$tsan" --target quendal $libraries $(printf '%s_tests ' "${programs[@]}")
    echo "ThreadSanitizer tree built in $((SECONDS - started)) s."
}
if [ "${QUENDAL_TSAN:-1}" != 0 ]; then
    export -f tsan_configure_and_build
    export top tsan
    export tsan_programs_list="${tsan_programs[*]}"
    setsid nice -n 19 bash -c 'set -euo pipefail; read -ra tsan_programs <<<"$tsan_programs_list"; tsan_configure_and_build' \
        >"$tsan_build_log" 2>&1 &
    tsan_build_pid=$!
fi

phase "tests (ASan+UBSan)"
# CTest starts the longest tests first when it knows their lengths: a new tree takes those a run
# measured (tests/test_costs.txt), so the slow peer tests overlap the short ones instead of ending the
# phase alone; later runs in the same tree use CTest's own figures.
costs="$top/build-test/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    grep -v '^#' "$top/tests/test_costs.txt" >"$costs"
fi
# Each suite is a process here and looks for leaks and stack use after return itself; the threaded
# programs run whole and shuffled in the ThreadSanitizer phase below, so their whole runs are left out
# of this phase when that one runs. The program's own tests (program_peers) drive the program as a
# process of its own, started anew by each test, so their whole run adds little to their suites' and
# was a tenth of this phase's test time: it is left out too (docs/ci.md). Extra arguments choose the
# tests instead.
selection=("$@")
if [ $# -eq 0 ]; then
    whole_left_out=(program_peers)
    if [ "${QUENDAL_TSAN:-1}" != 0 ]; then whole_left_out+=("${tsan_programs[@]}"); fi
    selection=(-E "^($(IFS='|'; echo "${whole_left_out[*]}"))\.WholeProgramShuffled\$")
fi
(cd "$top/build-test" && ctest --output-on-failure -j"$test_jobs" "${selection[@]}") ||
    { failed_log="$top/build-test/Testing/Temporary/LastTest.log"; exit 8; }
# The slow tests this run measured that tests/test_costs.txt does not know (they started at random
# points instead of first): a note for whoever refreshes the file, never a failure.
/usr/bin/python3 "$top/tools/test_costs.py" report "$costs" || true

# The widget kit's gallery on a private Xvfb: a picture kept in the tree for review (not compared).
phase "widget gallery picture"
"$top/scripts/gallery-screenshot.sh" "$top/build-test"

# Six seconds a target in CI (tests/fuzz/run.sh's own default is ten): over fifty targets on two cores
# that is two and a half minutes of the run (docs/ci.md).
if [ "${QUENDAL_FUZZ_SECONDS:-6}" != 0 ]; then
    phase "fuzzing"
    QUENDAL_FUZZ_SECONDS="${QUENDAL_FUZZ_SECONDS:-6}" QUENDAL_FUZZ_BUILD="$top/build-test" "$top/tests/fuzz/run.sh"
fi

# ThreadSanitizer cannot share a build with AddressSanitizer: a tree of its own, built by g++ (so its
# warnings are checked too), with the test programs of the libraries that run threads, the program and
# every library. The libraries and the program are compiled file by file, as scripts/run.sh builds them,
# so a source that compiles only beside a batch neighbour fails here; the test programs' batches take
# their files in the opposite order to the first tree's (docs/ci.md). Each program runs whole,
# shuffled: every test under ThreadSanitizer (the first phase already ran each test alone). Any report
# ends the test program (halt_on_error) and fails it.
if [ "${QUENDAL_TSAN:-1}" != 0 ]; then
    # What is left of its build once the phases before are done (it began with the first test phase).
    phase "build (g++, TSan)"
    build_status=0
    wait "$tsan_build_pid" || build_status=$?
    tsan_build_pid=""
    if [ "$build_status" != 0 ]; then
        tail -n 200 "$tsan_build_log"
        echo "the ThreadSanitizer tree did not build [$build_status]"
        exit 8
    fi
    tail -n 1 "$tsan_build_log"
    read -ra programs <"$tsan/tsan-programs.txt"
    phase "tests (TSan)"
    echo "ThreadSanitizer: ${programs[*]}"
    whole="^($(IFS='|'; echo "${programs[*]}"))\\.WholeProgramShuffled\$"
    # The longest programs first (their cost, cmake/Quendal.cmake), so none ends the phase alone.
    (cd "$tsan" && timeout --kill-after=30 "${QUENDAL_TSAN_SECONDS:-1800}" \
        ctest --output-on-failure -j"$test_jobs" -R "$whole") ||
        { failed_log="$tsan/Testing/Temporary/LastTest.log"; exit 8; }
fi
