#!/usr/bin/env bash
# Repeats the threaded and peer-driven test programs on a few cores that a CPU hog keeps busy, in
# the AddressSanitizer tree (build-test) and the ThreadSanitizer tree (build-tsan): every test of a
# program `ctest --repeat until-fail:N` times, in a shuffled order (`--schedule-random`; the
# program's WholeProgramShuffled test shuffles inside it), beside one busy process per core pinned to
# the same cores. Run by hand (docs/testing.md), not by CI. At the end it prints, per build and
# program, the tests, the runs, the failed tests and the wall time; the logs stay in the output folder.
#
#   tools/stress_tests.sh [-n N] [-c CORES] [-p "PROGRAMS"] [-R REGEX] [-b "BUILDS"] [-j JOBS]
#                         [--build-cores CORES] [--build-jobs JOBS] [--no-build] [-o FOLDER]
#
#   -n N             repeats of every test (default 20)
#   -c CORES         the cores of the tests and the hog, as taskset takes them (default: the
#                    machine's last two, "6,7" on 8 cores)
#   -p "PROGRAMS"    test programs (ctest labels; default "rfb qdp gateway http net ssh")
#   -R REGEX         only the tests of those programs whose CTest name matches (ctest -R), e.g.
#                    'VNCDesktopSize|SessionPlayback'; default: all of them
#   -b "BUILDS"      "asan", "tsan" or both (default "asan tsan")
#   -j JOBS          tests ctest runs at once (default: the number of cores in -c)
#   --build-cores C  cores for the builds (default: no pinning)
#   --build-jobs J   parallel build jobs (default 3)
#   --no-build       use the trees as they are (their test programs must be built)
#   -o FOLDER        where the logs and the summary go (default: a new folder under /tmp)
#
# The hog is `stress-ng --cpu` when stress-ng is installed, else a shell busy loop per core. The
# exit status is 0 when no test failed.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

repeats=20
cores=""
programs="rfb qdp gateway http net ssh"
regex=""
builds="asan tsan"
jobs=""
build_cores=""
build_jobs=3
build=1
out=""

usage() {
    sed -n '2,26p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

while [ $# -gt 0 ]; do
    case "$1" in
        -n) repeats="$2"; shift 2 ;;
        -c) cores="$2"; shift 2 ;;
        -p) programs="$2"; shift 2 ;;
        -R) regex="$2"; shift 2 ;;
        -b) builds="$2"; shift 2 ;;
        -j) jobs="$2"; shift 2 ;;
        --build-cores) build_cores="$2"; shift 2 ;;
        --build-jobs) build_jobs="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        -o) out="$2"; shift 2 ;;
        -h | --help) usage 0 ;;
        *) echo "unknown argument: $1" >&2; usage 2 ;;
    esac
done

case "$repeats" in '' | *[!0-9]* | 0) echo "-n wants a positive number" >&2; exit 2 ;; esac
if [ -z "$cores" ]; then
    n="$(nproc)"
    if [ "$n" -ge 2 ]; then cores="$((n - 2)),$((n - 1))"; else cores=0; fi
fi
# The cores taskset will use, one per line (accepts "6,7", "2-5", "2-3,6").
core_list() {
    local part
    IFS=',' read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        if [[ "$part" == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
    done
}
mapfile -t core_ids < <(core_list "$cores")
[ ${#core_ids[@]} -gt 0 ] || { echo "no cores in '$cores'" >&2; exit 2; }
taskset -c "$cores" true || { echo "taskset cannot use cores '$cores'" >&2; exit 2; }
[ -n "$jobs" ] || jobs=${#core_ids[@]}
[ -n "$out" ] || out="$(mktemp -d /tmp/quendal-stress.XXXXXX)"
mkdir -p "$out"

pin_build() {
    if [ -n "$build_cores" ]; then taskset -c "$build_cores" "$@"; else "$@"; fi
}

tree_of() {
    case "$1" in
        asan) echo "$top/build-test" ;;
        tsan) echo "$top/build-tsan" ;;
        *) echo "unknown build '$1' (asan or tsan)" >&2; return 1 ;;
    esac
}

# Configures a tree as CI does and builds the programs' test binaries.
build_tree() {
    local kind="$1" tree flags targets=() p
    tree="$(tree_of "$kind")" || return 1
    # The trees scripts/test.sh makes: clang with ASan+UBSan and the fuzz hooks; g++ with
    # ThreadSanitizer, its unity batches in reverse order.
    local compilers=()
    case "$kind" in
        asan)
            compilers=(CC=clang CXX=clang++)
            flags=(-DQUENDAL_SANITIZE=ON -DQUENDAL_FUZZ=ON -DQUENDAL_BENCH=ON -DQUENDAL_BENCH_COMPILE_ONLY=ON
                -DQUENDAL_PCH=ON)
            ;;
        tsan) flags=(-DQUENDAL_TSAN=ON -DQUENDAL_BENCH=OFF -DQUENDAL_UNITY_REVERSED=ON) ;;
    esac
    pin_build env "${compilers[@]}" cmake -S "$top" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Checked \
        -DQUENDAL_TESTS=ON -DQUENDAL_WERROR=ON -DQUENDAL_UNITY_BUILD=ON -DQUENDAL_LINKER=lld \
        "${flags[@]}" >"$out/configure-$kind.log" 2>&1 ||
        { echo "configuring $kind failed: $out/configure-$kind.log" >&2; return 1; }
    for p in $programs; do targets+=("${p}_tests"); done
    echo "== building $kind: ${targets[*]}"
    pin_build ninja -C "$tree" -j "$build_jobs" "${targets[@]}" >"$out/build-$kind.log" 2>&1 ||
        { echo "building $kind failed: $out/build-$kind.log" >&2; return 1; }
}

# ---- the hog: one busy process per core, pinned there ----
hog_pids=()
start_hog() {
    local core
    if command -v stress-ng >/dev/null; then
        taskset -c "$cores" stress-ng --cpu "${#core_ids[@]}" --taskset "$cores" --quiet >/dev/null 2>&1 &
        hog_pids+=($!)
        hog_kind="stress-ng --cpu ${#core_ids[@]} on $cores"
    else
        for core in "${core_ids[@]}"; do
            taskset -c "$core" bash -c 'while :; do :; done' &
            hog_pids+=($!)
        done
        hog_kind="${#core_ids[@]} shell busy loops on $cores"
    fi
}
stop_hog() {
    local pid
    for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null; done
    hog_pids=()
}
# ctest runs in a process group of its own (its test programs and their peers with it), so that an
# interruption ends all of them, not only ctest.
ctest_pid=""
stop_ctest() {
    [ -n "$ctest_pid" ] || return 0
    kill -TERM -- "-$ctest_pid" 2>/dev/null
    wait "$ctest_pid" 2>/dev/null
    ctest_pid=""
}
trap 'stop_ctest; stop_hog' EXIT
trap 'exit 130' INT TERM

if [ "$build" = 1 ]; then
    for kind in $builds; do build_tree "$kind" || exit 1; done
fi

summary="$out/summary.txt"
{
    echo "stress run $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$top" rev-parse --short HEAD)$(git -C "$top" diff --quiet HEAD -- src tests 2>/dev/null || echo ' (with local changes)')"
    echo "repeats $repeats, cores $cores, ctest -j$jobs${regex:+, tests matching '$regex'}"
} >"$summary"
start_hog
echo "hog: $hog_kind" | tee -a "$summary"
printf '%-6s %-10s %6s %7s %9s %10s  %s\n' build program tests runs failures "wall (s)" "failed tests" |
    tee -a "$summary"

failed_any=0
for kind in $builds; do
    tree="$(tree_of "$kind")" || exit 2
    for p in $programs; do
        binary="$(find "$tree/tests" -name "${p}_tests" -type f -perm -u+x 2>/dev/null | head -1)"
        if [ -z "$binary" ] || [ ! -s "$binary" ]; then
            printf '%-6s %-10s %s\n' "$kind" "$p" "not built" | tee -a "$summary"
            failed_any=1
            continue
        fi
        log="$out/$kind-$p.log"
        started=$(date +%s)
        filter=()
        [ -z "$regex" ] || filter=(-R "$regex")
        # CTest runs in the program's own build folder, so it lists that program's tests only (it
        # asks every program it sees for its tests at its start; another program being linked then
        # would fail the run).
        dir="$(dirname "$binary")"
        rm -f "$dir/Testing/Temporary/LastTest.log"
        (cd "$dir" && exec setsid taskset -c "$cores" ctest -L "^$p\$" "${filter[@]}" \
            --repeat "until-fail:$repeats" --schedule-random -j "$jobs" --output-on-failure) >"$log" 2>&1 &
        ctest_pid=$!
        wait "$ctest_pid"
        status=$?
        ctest_pid=""
        seconds=$(($(date +%s) - started))
        # CTest prints a line "Test #<n>: <name> ... <result> <seconds> sec" at the end of every run.
        cp "$dir/Testing/Temporary/LastTest.log" "$out/$kind-$p.LastTest.log" 2>/dev/null
        runs=$(grep -cE 'Test +#[0-9]+: .* sec$' "$log")
        tests=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
        failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' |
            tr '\n' ' ')
        count=$(echo "$failed" | wc -w)
        if [ "$status" != 0 ] && [ "$count" = 0 ]; then failed="(ctest status $status, see $log)"; count="?"; fi
        [ "$status" = 0 ] || failed_any=1
        printf '%-6s %-10s %6s %7s %9s %10s  %s\n' "$kind" "$p" "${tests:-?}" "${runs:-?}" "$count" "$seconds" \
            "$failed" | tee -a "$summary"
    done
done
stop_hog
echo "logs and summary: $out"
exit "$failed_any"
