// The dictionary and the sort beside the standard library on the same data:
// - insertion and lookup of 100,000 string keys against std::unordered_map with std::u16string keys
//   (the same UTF-16 text), each benchmark alone, with the time ratio of each pair printed at the end;
// - side by side, timed in turn in the same run (the "ratio" counter is the standard tool's time over
//   ours, so above 1 means ours is faster): lookup of 10,000 string keys against
//   std::unordered_map<std::string>, insertion of 10,000 number keys against
//   std::unordered_map<int64_t>, and sorting 10,000 numbers against std::sort with the same comparator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "PeerAlone.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"

namespace {

constexpr int kKeyCount = 100000;
constexpr int kSideBySideCount = 10000;

// A settings-like key of index i.
std::string keyText(int i) {
    return "connection.settings." + std::to_string(static_cast<long long>(i) * 7919 % 1000003);
}

// Keys shaped like settings keys. The lookups use equal but distinct objects, as callers do.
struct Keys {
    std::vector<NRef<NString>> stored, probes;
    std::vector<std::u16string> plainStored, plainProbes;
    NRef<NNumber> value = NNumber::numberWithInt(1000);

    explicit Keys(int count) {
        for (int i = 0; i < count; ++i) {
            std::string key = keyText(i);
            std::u16string wide(key.begin(), key.end());
            stored.push_back(NString::stringWithUTF8String(key.c_str()));
            probes.push_back(NString::stringWithUTF8String(key.c_str()));
            plainStored.push_back(wide);
            plainProbes.push_back(wide);
        }
    }
};

Keys& keys() {
    static Keys* k = new Keys(kKeyCount);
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

// ---- side by side ----

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The calling thread's CPU time: on a shared machine the wall time of a side includes whatever time
// the thread spent waiting for a core, which lands on one side or the other by chance.
double dictionaryBenchThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Accumulates the time of each side and reports per-round times and the ratio (theirs over ours),
// of the wall time as "ratio" and of the thread's CPU time as "ratio_cpu", and the standard tool's
// rounds a second beside ours against its rate alone (bench/PeerAlone.h), when the row measured that.
struct SideBySide {
    const PeerAlone* alone = nullptr;
    std::string key;
    double ours = 0;
    double theirs = 0;
    double oursCPU = 0;
    double theirsCPU = 0;
    double cpuStart = 0;

    void startCPU() { cpuStart = dictionaryBenchThreadSeconds(); }
    void addCPU(double* side) { *side += dictionaryBenchThreadSeconds() - cpuStart; }

    void report(benchmark::State& state) const {
        double rounds = static_cast<double>(state.iterations());
        state.counters["ours_us"] = ours / rounds * 1e6;
        state.counters["std_us"] = theirs / rounds * 1e6;
        state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
        state.counters["ratio_cpu"] = oursCPU > 0 ? theirsCPU / oursCPU : 0;
        if (alone) benchReportPeer(state, key, theirs > 0 ? rounds / theirs : 0, *alone, " rounds/s");
    }
    // Times `work` (the standard tool's round) alone five times first, under `name`.
    template <class Work>
    void timeAlone(const std::string& name, Work work) {
        key = name;
        alone = &benchPeerAloneTimed(name, 5, 1, work);
    }
};

// Each round looks up every key once in both maps, the standard one first; with retained set, through
// objectForKey (the value comes back retained, as most callers take it), else objectForKeyNoRetain.
void lookupStringKeys(benchmark::State& state, bool retained) {
    Keys k(kSideBySideCount);
    std::vector<std::string> plainStored, plainProbes;
    for (int i = 0; i < kSideBySideCount; ++i) {
        plainStored.push_back(keyText(i));
        plainProbes.push_back(keyText(i));
    }
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    for (const NRef<NString>& key : k.stored) d->setObjectForKey(k.value.get(), key.get());
    std::unordered_map<std::string, NNumber*> m;
    for (const std::string& key : plainStored) m[key] = k.value.get();
    SideBySide times;
    times.timeAlone(retained ? "lookup_string_keys" : "lookup_string_keys_no_retain", [&] {
        uint64_t found = 0;
        for (const std::string& key : plainProbes) found += m.find(key) != m.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    });
    for (auto _ : state) {
        uint64_t found = 0;
        times.startCPU();
        Clock::time_point start = Clock::now();
        for (const std::string& key : plainProbes) found += m.find(key) != m.end() ? 1 : 0;
        times.theirs += secondsSince(start);
        times.addCPU(&times.theirsCPU);
        times.startCPU();
        start = Clock::now();
        if (retained) {
            for (const NRef<NString>& key : k.probes) found += d->objectForKey(key.get()) ? 1 : 0;
        } else {
            for (const NRef<NString>& key : k.probes) found += d->objectForKeyNoRetain(key.get()) ? 1 : 0;
        }
        times.ours += secondsSince(start);
        times.addCPU(&times.oursCPU);
        benchmark::DoNotOptimize(found);
    }
    times.report(state);
}
void lookupStringKeysSideBySide(benchmark::State& state) {
    lookupStringKeys(state, true);
}
void lookupStringKeysNoRetainSideBySide(benchmark::State& state) {
    lookupStringKeys(state, false);
}
BENCHMARK(lookupStringKeysNoRetainSideBySide)->Unit(benchmark::kMicrosecond);
BENCHMARK(lookupStringKeysSideBySide)->Unit(benchmark::kMicrosecond);

// Each round fills a new map with every number key and drops it, in both kinds. The value is one
// object for every key, or (ownValues) an object of its own for each, which the dictionary retains
// and releases one by one.
void insertNumberKeys(benchmark::State& state, bool ownValues) {
    std::vector<NRef<NNumber>> numberKeys, values;
    std::vector<int64_t> plainKeys;
    NRef<NNumber> shared = NNumber::numberWithInt(1000);
    for (int i = 0; i < kSideBySideCount; ++i) {
        int64_t value = static_cast<int64_t>(i) * 2654435761 % 1000000007;
        numberKeys.push_back(NNumber::numberWithLongLong(value));
        plainKeys.push_back(value);
        values.push_back(ownValues ? NNumber::numberWithInt(i) : shared);
    }
    SideBySide times;
    auto standardRound = [&] {
        std::unordered_map<int64_t, NNumber*> m;
        for (int i = 0; i < kSideBySideCount; ++i) m[plainKeys[size_t(i)]] = values[size_t(i)].get();
        benchmark::DoNotOptimize(m.size());
    };
    times.timeAlone(ownValues ? "insert_number_keys_own_values" : "insert_number_keys", standardRound);
    for (auto _ : state) {
        times.startCPU();
        Clock::time_point start = Clock::now();
        standardRound();
        times.theirs += secondsSince(start);
        times.addCPU(&times.theirsCPU);
        times.startCPU();
        start = Clock::now();
        {
            NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
            for (int i = 0; i < kSideBySideCount; ++i)
                d->setObjectForKey(values[size_t(i)].get(), numberKeys[size_t(i)].get());
            benchmark::DoNotOptimize(d->count());
        }
        times.ours += secondsSince(start);
        times.addCPU(&times.oursCPU);
    }
    times.report(state);
}
void insertNumberKeysSideBySide(benchmark::State& state) {
    insertNumberKeys(state, false);
}
void insertNumberKeysOwnValuesSideBySide(benchmark::State& state) {
    insertNumberKeys(state, true);
}
BENCHMARK(insertNumberKeysSideBySide)->Unit(benchmark::kMicrosecond);
BENCHMARK(insertNumberKeysOwnValuesSideBySide)->Unit(benchmark::kMicrosecond);

// The comparator both sorts use, as a caller writes one.
int64_t compareNumbers(NObject* a, NObject* b, void*) {
    return ncast<NNumber>(a)->compare(ncast<NNumber>(b));
}

// Each round sorts a fresh copy of the same shuffled numbers (the copies are made outside the timing).
void sortNumbersSideBySide(benchmark::State& state) {
    std::vector<NRef<NNumber>> numbers;
    std::vector<NObject*> shuffled;
    for (int i = 0; i < kSideBySideCount; ++i)
        numbers.push_back(NNumber::numberWithLongLong(static_cast<int64_t>(i) * 2654435761 % 1000003));
    for (const NRef<NNumber>& n : numbers) shuffled.push_back(n.get());
    NRef<NMutableArray> source = NMutableArray::array();
    for (NObject* n : shuffled) source->addObject(n);
    SideBySide times;
    times.timeAlone("sort_numbers", [&] {
        std::vector<NObject*> plain = shuffled;
        std::sort(plain.begin(), plain.end(),
                  [](NObject* a, NObject* b) { return compareNumbers(a, b, nullptr) < 0; });
        benchmark::DoNotOptimize(plain.data());
    });
    for (auto _ : state) {
        std::vector<NObject*> plain = shuffled;
        times.startCPU();
        Clock::time_point start = Clock::now();
        std::sort(plain.begin(), plain.end(),
                  [](NObject* a, NObject* b) { return compareNumbers(a, b, nullptr) < 0; });
        times.theirs += secondsSince(start);
        times.addCPU(&times.theirsCPU);
        NRef<NMutableArray> array = NMutableArray::arrayWithArray(source.get());
        times.startCPU();
        start = Clock::now();
        array->sortUsingFunction(&compareNumbers);
        times.ours += secondsSince(start);
        times.addCPU(&times.oursCPU);
        benchmark::DoNotOptimize(plain.data());
        benchmark::DoNotOptimize(array->objectAtIndexNoRetain(0));
    }
    times.report(state);
}
BENCHMARK(sortNumbersSideBySide)->Unit(benchmark::kMicrosecond);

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
