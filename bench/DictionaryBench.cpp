// Dictionary insertion and lookup of 100,000 string keys against std::unordered_map with
// std::u16string keys (the same UTF-16 text). Prints the time ratio of each pair at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"

namespace {

constexpr int kKeyCount = 100000;

// Keys shaped like settings keys. The lookups use equal but distinct objects, as callers do.
struct Keys {
    std::vector<NRef<NString>> stored, probes;
    std::vector<std::u16string> plainStored, plainProbes;
    NRef<NNumber> value = NNumber::numberWithInt(1000);

    Keys() {
        for (int i = 0; i < kKeyCount; ++i) {
            std::string key =
                "connection.settings." + std::to_string(static_cast<long long>(i) * 7919 % 1000003);
            std::u16string wide(key.begin(), key.end());
            stored.push_back(NString::stringWithUTF8String(key.c_str()));
            probes.push_back(NString::stringWithUTF8String(key.c_str()));
            plainStored.push_back(wide);
            plainProbes.push_back(wide);
        }
    }
};

Keys& keys() {
    static Keys* k = new Keys;
    return *k;
}

void dictionaryInsert(benchmark::State& state) {
    Keys& k = keys();
    for (auto _ : state) {
        NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
        for (const NRef<NString>& key : k.stored) d->setObjectForKey(k.value.get(), key.get());
        benchmark::DoNotOptimize(d->count());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void unorderedMapInsert(benchmark::State& state) {
    Keys& k = keys();
    for (auto _ : state) {
        std::unordered_map<std::u16string, NNumber*> m;
        for (const std::u16string& key : k.plainStored) m[key] = k.value.get();
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void dictionaryLookup(benchmark::State& state) {
    Keys& k = keys();
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    for (const NRef<NString>& key : k.stored) d->setObjectForKey(k.value.get(), key.get());
    for (auto _ : state) {
        uint64_t found = 0;
        for (const NRef<NString>& key : k.probes) found += d->objectForKey(key.get()) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void unorderedMapLookup(benchmark::State& state) {
    Keys& k = keys();
    std::unordered_map<std::u16string, NNumber*> m;
    for (const std::u16string& key : k.plainStored) m[key] = k.value.get();
    for (auto _ : state) {
        uint64_t found = 0;
        for (const std::u16string& key : k.plainProbes) found += m.find(key) != m.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

BENCHMARK(dictionaryInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(unorderedMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(dictionaryLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(unorderedMapLookup)->Unit(benchmark::kMillisecond);

// Prints the runs as usual and keeps each benchmark's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void printRatio(const char* what, const std::string& ours, const std::string& theirs) const {
        auto a = times.find(ours), b = times.find(theirs);
        if (a == times.end() || b == times.end() || b->second <= 0) return;
        std::printf("%s: NMutableDictionary / std::unordered_map = %.2f\n", what, a->second / b->second);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("insert 100k string keys", "dictionaryInsert", "unorderedMapInsert");
    reporter.printRatio("look up 100k string keys", "dictionaryLookup", "unorderedMapLookup");
    benchmark::Shutdown();
    return 0;
}
