// Speed of the string paths that run constantly: interning literals, decoding UTF-8, formatting.
#include <benchmark/benchmark.h>

#include "foundation/text/MTextOutput.h"
#include "foundation/text/NString.h"

namespace {

void internedLiteral(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(NSTR("a literal looked up again"));
}
BENCHMARK(internedLiteral);

void stringFromUTF8(benchmark::State& state) {
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    text += "\xC3\xA9\xE2\x82\xAC";
    for (auto _ : state) benchmark::DoNotOptimize(NString::stringWithUTF8String(text.c_str()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(stringFromUTF8)->Arg(16)->Arg(1024);

void formatLogLine(benchmark::State& state) {
    NRef<NObject> object = nnew<NObject>();
    for (auto _ : state)
        benchmark::DoNotOptimize(NString::stringWithFormat(NSTR("[%N] connected to %s:%d after %.3f s (%p)"),
                                                           object.get(), "host.example", 5900, 0.125,
                                                           static_cast<void*>(object.get())));
}
BENCHMARK(formatLogLine);

void cachedUTF8(benchmark::State& state) {
    NRef<NString> s = NString::stringWithUTF8String("cached text \xE2\x82\xAC");
    for (auto _ : state) benchmark::DoNotOptimize(s->UTF8String());
}
BENCHMARK(cachedUTF8);

}  // namespace

BENCHMARK_MAIN();
