#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UBSan on) and runs each for
# a short, bounded time: QUENDAL_FUZZ_SECONDS per target (default 10). A crash, a sanitizer report
# or a broken invariant fails the script; the input that did it is kept in build-fuzz/artifacts/.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$top/build-fuzz"
seconds="${QUENDAL_FUZZ_SECONDS:-10}"

# Every fuzz_<name>.cpp beside this script is a target (each has its executable in CMakeLists.txt);
# QUENDAL_FUZZ_TARGETS picks some by name.
targets="${QUENDAL_FUZZ_TARGETS:-$(cd "$top/tests/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | tr '\n' ' ')}"

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDAL_FUZZ=ON \
    -DQUENDAL_TESTS=OFF -DQUENDAL_BENCH=OFF >/dev/null
echo "building the fuzz targets"
build_started=$SECONDS
cmake --build "$build" -j3 --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) \
    >"$build/build.log" 2>&1 || { tail -n 60 "$build/build.log"; exit 1; }
echo "fuzz targets built in $((SECONDS - build_started)) s"
python3 "$top/tests/fuzz/make_seeds.py" "$build/seeds"
mkdir -p "$build/artifacts"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in $targets; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzzing $target for ${seconds}s"
    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$corpus" "$build/seeds/$target" 2>"$build/$target.log" ||
        { tail -n 60 "$build/$target.log"; echo "fuzz target $target failed" >&2; exit 1; }
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$build/$target.log" | tail -n 1 || true
done
echo "fuzzing passed"
