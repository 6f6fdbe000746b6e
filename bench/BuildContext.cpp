// Names the build in the header of every benchmark run ("quendal_build: RelWithDebInfo (-O2 -g
// -DNDEBUG)"), so a figure can be traced to the flags it was measured with. Linked into each
// benchmark program by quendal_bench (bench/CMakeLists.txt), which also decides the text.
#include <benchmark/benchmark.h>

namespace {

// Google Benchmark keeps its custom context in a map it makes on first use, so adding to it before
// main is safe; the benchmark programs have no registrations of their own that could depend on it.
const bool kBuildNamed = [] {
    benchmark::AddCustomContext("quendal_build", QUENDAL_BENCH_BUILD);
    return true;
}();

}  // namespace
