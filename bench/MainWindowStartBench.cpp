// The program's start to its main window on the screen with 1,000 stored computers, beside Remmina
// (Debian's remmina) started with 1,000 connection profiles, both on one private Xvfb: from the start
// of the process to its first top-level window being mapped. The aim is at most the peer's time.
// BM_MainWindowBesideRemmina starts the two in turn in one row (ratio = Remmina's time over ours, the
// peer's starts a second alone and beside ours, and whether it ran starved); the two rows after it
// time each alone, for a profile of either.
// Each run starts in a fresh world holding the computers (the program's item files, written by
// Python's plistlib) or the profiles (Remmina's key files). Needs Xvfb, python3 and remmina; a side
// whose program is missing is skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "ProgramStart.h"
#include "support/RunTool.h"

namespace {

constexpr int kMainWindowStartComputers = 1000;

// 1,000 stored VNC computers in the program's storage folder.
bool mainWindowStartComputers(const TempFolder& world) {
    return programstart::writeStoredComputers(world, kMainWindowStartComputers);
}

// The same computers as Remmina's connection profiles.
bool mainWindowStartProfiles(const TempFolder& world) {
    const std::string folder = world.file("home") + "/.local/share/remmina";
    if (runTool({"mkdir", "-p", folder}, nullptr) != 0) return false;
    for (int i = 0; i < kMainWindowStartComputers; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "/desk-%04d.remmina", i);
        std::ofstream profile(folder + name);
        profile << "[remmina]\nname=Desk " << i << "\nprotocol=VNC\nserver=10." << i / 65536 << '.'
                << (i / 256) % 256 << '.' << i % 256 << ":5900\ngroup=\n";
        if (!profile) return false;
    }
    return true;
}

bool mainWindowStartHas(const char* program) {
    return runTool({"sh", "-c", std::string("command -v ") + program}, nullptr) == 0;
}

programstart::Run mainWindowStartOurs() {
    programstart::Run run;
    run.program = QUENDAL_BENCH_PROGRAM;
    run.arguments = {"--appcast=http://127.0.0.1:9/appcast.xml"};  // a closed port: nothing leaves
    run.prepare = &mainWindowStartComputers;
    return run;
}

programstart::Run mainWindowStartPeer() {
    programstart::Run run;
    run.program = "remmina";
    run.prepare = &mainWindowStartProfiles;
    run.endsBySignal = true;
    return run;
}

void BM_MainWindowBesideRemmina(benchmark::State& state) {
    if (!mainWindowStartHas("remmina")) {
        state.SkipWithError("no remmina (Debian package remmina)");
        return;
    }
    programstart::measureBeside(state, "main_window_remmina", mainWindowStartOurs(), mainWindowStartPeer());
}

void BM_ProgramMainWindowWith1000Computers(benchmark::State& state) {
    programstart::measure(state, mainWindowStartOurs());
}

void BM_RemminaMainWindowWith1000Profiles(benchmark::State& state) {
    if (!mainWindowStartHas("remmina")) {
        state.SkipWithError("no remmina (Debian package remmina)");
        return;
    }
    programstart::measure(state, mainWindowStartPeer());
}

}  // namespace

BENCHMARK(BM_MainWindowBesideRemmina)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProgramMainWindowWith1000Computers)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RemminaMainWindowWith1000Profiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
