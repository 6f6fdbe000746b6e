// Loads an HTTP server with wrk (Debian's wrk) and reads its requests-per-second figure; the HTTP
// benchmarks put this beside the same figure for another server.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "peers/PeerProcess.h"

namespace wrkload {

// wrk's "Requests/sec:" figure from a finished run, or -1 when it failed.
inline double requestsPerSecond(const peers::CommandResult& result) {
    const size_t at = result.output.find("Requests/sec:");
    if (!result.ok() || at == std::string::npos) return -1;
    return std::strtod(result.output.c_str() + at + 13, nullptr);
}

// Puts the rate on the benchmark's counters and keeps it for the printed ratio; a failed run skips.
inline void report(benchmark::State& state, double rate, double* keep) {
    if (rate < 0) {
        state.SkipWithError("wrk failed (is it installed?)");
        return;
    }
    *keep = rate;
    state.counters["requests_per_second"] = rate;
}

}  // namespace wrkload
