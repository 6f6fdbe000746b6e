#!/usr/bin/env bash
# Runs the fuzz targets (clang and libFuzzer, AddressSanitizer and UBSan on) each for a short, bounded
# time: QUENDAL_FUZZ_SECONDS per target (default 10), QUENDAL_FUZZ_JOBS targets side by side (default:
# the number of cores). A crash, a sanitizer report or a broken invariant fails the script; the input
# that did it is kept in <tree>/fuzz-artifacts/.
#
# The tree: QUENDAL_FUZZ_BUILD names one already configured with QUENDAL_FUZZ (scripts/test.sh passes
# its test tree, where the same instrumented libraries serve the tests); without it the script
# configures build-fuzz, a tree of fuzz targets only. Either way the targets are brought up to date.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUENDAL_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${QUENDAL_FUZZ_SECONDS:-10}"
parallel="${QUENDAL_FUZZ_JOBS:-$(nproc)}"

# Every fuzz_<name>.cpp beside this script is a target (each has its executable in CMakeLists.txt);
# QUENDAL_FUZZ_TARGETS picks some by name.
targets="${QUENDAL_FUZZ_TARGETS:-$(cd "$top/tests/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | tr '\n' ' ')}"

if [ -z "${QUENDAL_FUZZ_BUILD:-}" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUENDAL_FUZZ=ON -DQUENDAL_TESTS=OFF -DQUENDAL_BENCH=OFF >/dev/null
fi
echo "building the fuzz targets"
build_started=$SECONDS
cmake --build "$build" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) \
    >"$build/fuzz-build.log" 2>&1 || { tail -n 60 "$build/fuzz-build.log"; exit 1; }
echo "fuzz targets built in $((SECONDS - build_started)) s"
python3 "$top/tests/fuzz/make_seeds.py" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One target: its corpus grows across runs in the same tree; its log is kept whatever happens.
fuzz_one() {
    local target="$1"
    local corpus="$build/fuzz-corpus/$target"
    local log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus"
    if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$build/fuzz-artifacts/$target-" -print_final_stats=1 \
        "$corpus" "$build/fuzz-seeds/$target" >"$log" 2>&1; then
        echo "fuzzed $target for ${seconds}s: $(grep -E "stat::number_of_executed_units" "$log" | tail -n 1 |
            sed 's/.*: *//') runs"
    else
        tail -n 60 "$log"
        echo "fuzz target $target failed (log: $log)" >&2
        return 1
    fi
}
export -f fuzz_one
export build seconds

started=$SECONDS
# xargs runs the targets side by side and fails when any of them fails (exit 123).
if ! printf '%s\n' $targets | xargs -P "$parallel" -I{} bash -c 'fuzz_one "$1"' _ {}; then
    echo "fuzzing failed" >&2
    exit 1
fi
echo "fuzzing passed ($(echo $targets | wc -w) targets, $parallel side by side, $((SECONDS - started)) s)"
