// The program's start and end beside a minimal Qt widget program, both on one private Xvfb: from
// the start of the process to its first top-level window being mapped, then SIGTERM until the process
// has ended. The aim is at most twice the minimal program's time. Each run of the program gets a
// fresh world of its own (a first start: defaults, keychain and log are made) in the closed
// environment every test starts the program in (support/ProgramEnvironment.h: no discovery, the
// cloud gateway and crash reports on a closed local port), so nothing leaves this machine; the
// minimal program runs in the same environment. BM_ProgramBesideMinimalWindow starts the two in turn
// in one row (ratio = the minimal program's time over ours, its starts a second alone and beside ours,
// and whether it ran starved); the rows after it time each alone. Needs Xvfb; skipped without it.
#include <benchmark/benchmark.h>

#include "ProgramStart.h"

namespace {

programstart::Run minimalWindowRun() {
    programstart::Run run;
    run.program = QUENDAL_BENCH_MINIMAL_WINDOW;
    run.timesTheEnd = true;
    return run;
}

programstart::Run programRun() {
    programstart::Run run;
    run.program = QUENDAL_BENCH_PROGRAM;
    // The update feed is a closed port on this machine: nothing leaves it.
    run.arguments = {"--appcast=http://127.0.0.1:9/appcast.xml"};
    run.timesTheEnd = true;
    return run;
}

void BM_ProgramBesideMinimalWindow(benchmark::State& state) {
    programstart::measureBeside(state, "app_start_minimal_window", programRun(), minimalWindowRun());
}

void BM_MinimalQtWindowStartToEnd(benchmark::State& state) {
    programstart::measure(state, minimalWindowRun());
}

void BM_ProgramStartToEnd(benchmark::State& state) {
    programstart::measure(state, programRun());
}

}  // namespace

BENCHMARK(BM_ProgramBesideMinimalWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MinimalQtWindowStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProgramStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
