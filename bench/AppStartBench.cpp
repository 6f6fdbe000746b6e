// The program's start and end beside a minimal Qt widget program, both on one private Xvfb: from
// the start of the process to its first top-level window being mapped, then SIGTERM until the process
// has ended. The aim is at most twice the minimal program's time. Each run of the program gets a
// fresh world of its own (a first start: defaults, keychain and log are made) in the closed
// environment every test starts the program in (support/ProgramEnvironment.h: no discovery, the
// cloud gateway and crash reports on a closed local port), so nothing leaves this machine; the
// minimal program runs in the same environment. Needs Xvfb; skipped without it.
#include <benchmark/benchmark.h>

#include "ProgramStart.h"

namespace {

void BM_MinimalQtWindowStartToEnd(benchmark::State& state) {
    programstart::Run run;
    run.program = QUENDAL_BENCH_MINIMAL_WINDOW;
    run.timesTheEnd = true;
    programstart::measure(state, run);
}

void BM_ProgramStartToEnd(benchmark::State& state) {
    programstart::Run run;
    run.program = QUENDAL_BENCH_PROGRAM;
    // The update feed is a closed port on this machine: nothing leaves it.
    run.arguments = {"--appcast=http://127.0.0.1:9/appcast.xml"};
    run.timesTheEnd = true;
    programstart::measure(state, run);
}

}  // namespace

BENCHMARK(BM_MinimalQtWindowStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProgramStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
