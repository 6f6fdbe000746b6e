// The formatter beside the C library's snprintf into a std::string, with the same formats and
// arguments. Each format has a benchmark of each alone and one comparing them in turn with the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "PeerAlone.h"
#include "foundation/text/NString.h"

namespace {

std::string snprintfString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The quickest way a caller gets a formatted std::string: format into a buffer on the stack, then
// copy exactly the text; format again into the string only when the buffer was too small.
std::string snprintfString(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    std::string out;
    if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
        out.assign(buffer, static_cast<size_t>(n));
    } else if (n > 0) {
        out.assign(static_cast<size_t>(n), '\0');
        std::vsnprintf(&out[0], out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

// The calling thread's CPU time: on a shared machine the wall time of a batch includes whatever
// time the thread spent waiting for a core, which lands on one side or the other by chance.
double formatBenchThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Times batches of snprintf and of ours in turn, so both see the same machine state, and reports
// per-call times and snprintf's time over ours as "ratio" (above 1: ours is faster), and the same
// ratio of the thread's CPU time as "ratio_cpu" (what a loaded machine moves least); snprintf's calls
// a second beside ours and alone (bench/PeerAlone.h), and whether it ran starved.
template <class Ours, class Theirs>
void compare(benchmark::State& state, const char* key, Ours ours, Theirs theirs) {
    using Clock = std::chrono::steady_clock;
    const int kBatch = 64;
    const PeerAlone& alone = benchPeerAloneTimed(key, 5, kBatch * 16, [&] {
        for (int i = 0; i < kBatch * 16; ++i) theirs();
    });
    double ourSeconds = 0;
    double theirSeconds = 0;
    double ourCPU = 0;
    double theirCPU = 0;
    for (auto _ : state) {
        const double cpuStart = formatBenchThreadSeconds();
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) theirs();
        Clock::time_point middle = Clock::now();
        const double cpuMiddle = formatBenchThreadSeconds();
        Clock::time_point oursStart = Clock::now();
        for (int i = 0; i < kBatch; ++i) ours();
        Clock::time_point end = Clock::now();
        const double cpuEnd = formatBenchThreadSeconds();
        theirSeconds += std::chrono::duration<double>(middle - start).count();
        ourSeconds += std::chrono::duration<double>(end - oursStart).count();
        theirCPU += cpuMiddle - cpuStart;
        ourCPU += cpuEnd - cpuMiddle;
    }
    double calls = static_cast<double>(state.iterations()) * kBatch;
    state.counters["ours_ns"] = ourSeconds / calls * 1e9;
    state.counters["snprintf_ns"] = theirSeconds / calls * 1e9;
    state.counters["ratio"] = theirSeconds / ourSeconds;
    state.counters["ratio_cpu"] = theirCPU / ourCPU;
    benchReportPeer(state, key, theirSeconds > 0 ? calls / theirSeconds : 0, alone, " calls/s");
}

const char kHost[] = "host.example";
const char kKey[] = "session-identifier";
const char kValue[] = "c2b7e3f0-41d9-4a8e-9f3c-0d5a6e7b8c91/remote-display";

// ---- the log line ----

void ourLogLine() {
    benchmark::DoNotOptimize(NString::stringWithCFormat("connected to %s:%d after %.3f s (%p)", kHost, 5900,
                                                        0.125, static_cast<const void*>(kHost)));
}
void theirLogLine() {
    benchmark::DoNotOptimize(snprintfString("connected to %s:%d after %.3f s (%p)", kHost, 5900, 0.125,
                                            static_cast<const void*>(kHost)));
}
void formatLogLineOurs(benchmark::State& state) {
    for (auto _ : state) ourLogLine();
}
void formatLogLineSnprintf(benchmark::State& state) {
    for (auto _ : state) theirLogLine();
}
BENCHMARK(formatLogLineOurs);
BENCHMARK(formatLogLineSnprintf);
void formatLogLineRatio(benchmark::State& state) {
    compare(state, __func__, ourLogLine, theirLogLine);
}
BENCHMARK(formatLogLineRatio);

// ---- integers only ----

void ourIntegers() {
    benchmark::DoNotOptimize(
        NString::stringWithCFormat("%d %u %lld %x", -123456, 4000000000u, -9876543210123LL, 0xBEEFu));
}
void theirIntegers() {
    benchmark::DoNotOptimize(
        snprintfString("%d %u %lld %x", -123456, 4000000000u, -9876543210123LL, 0xBEEFu));
}
void formatIntegersOurs(benchmark::State& state) {
    for (auto _ : state) ourIntegers();
}
void formatIntegersSnprintf(benchmark::State& state) {
    for (auto _ : state) theirIntegers();
}
BENCHMARK(formatIntegersOurs);
BENCHMARK(formatIntegersSnprintf);
void formatIntegersRatio(benchmark::State& state) {
    compare(state, __func__, ourIntegers, theirIntegers);
}
BENCHMARK(formatIntegersRatio);

// ---- strings only ----

void ourStrings() {
    benchmark::DoNotOptimize(NString::stringWithCFormat("%s=%s", kKey, kValue));
}
void theirStrings() {
    benchmark::DoNotOptimize(snprintfString("%s=%s", kKey, kValue));
}
void formatStringsOurs(benchmark::State& state) {
    for (auto _ : state) ourStrings();
}
void formatStringsSnprintf(benchmark::State& state) {
    for (auto _ : state) theirStrings();
}
BENCHMARK(formatStringsOurs);
BENCHMARK(formatStringsSnprintf);
void formatStringsRatio(benchmark::State& state) {
    compare(state, __func__, ourStrings, theirStrings);
}
BENCHMARK(formatStringsRatio);

}  // namespace

BENCHMARK_MAIN();
