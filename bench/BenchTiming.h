// Wall-clock time of one piece of work, for the benchmarks that time ours and a peer in turn within
// one iteration, and the peer's pace in such a run against what it reaches alone.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ProcessTimes.h"

// The median of a set of figures (0 for none).
inline double benchMedian(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Work>
double benchSecondsOf(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds the calling thread has waited for a processor while ready to run (the second field of
// /proc/thread-self/schedstat); 0 where the system does not keep it.
inline double benchThreadWaitSeconds() {
    return processtimes::threadTimes().waited;
}

// The peer's batches in a side-by-side run, against the same batch run alone before it. The peer is
// starved when its median batch in the run took more than kSlower times its median batch alone, or
// when its thread waited for a processor for more than kWaited of its batches' time: its rate, and so
// the ratio, then say more about the machine than about the two sides. report() gives the counters
// peer_alone_<unit> (what it reached alone), peer_pace (its median rate in the run over that, 1 = as
// alone), peer_wait_ms and peer_starved (1: starved), and writes a warning to standard error when
// starved, with the run's iterations (the benchmark library's own trial runs, which it does not
// report, may warn too).
class BenchPeerPace {
public:
    static constexpr double kSlower = 1.10;
    static constexpr double kWaited = 0.10;
    static constexpr int kAloneRuns = 5;

    // One batch of the peer alone (before the side-by-side loop, kAloneRuns times): its seconds.
    template <class Work>
    double alone(Work work) {
        alone_.push_back(benchSecondsOf(work));
        return alone_.back();
    }
    // One batch of the peer in the run: its seconds (added to the run's) and its thread's wait.
    template <class Work>
    double time(Work work) {
        const double waitedBefore = benchThreadWaitSeconds();
        const double seconds = benchSecondsOf(work);
        waited_ += std::max(0.0, benchThreadWaitSeconds() - waitedBefore);
        run_.push_back(seconds);
        return seconds;
    }
    // `units` of work (frames, blocks) in one batch; `unit` names the rate ("fps", "blocks/s"); `row`
    // names the row in the warning.
    void report(benchmark::State& state, const std::string& row, double units,
                const std::string& unit) const {
        if (alone_.empty() || run_.empty() || units <= 0) return;
        const double alone = benchMedian(alone_), inRun = benchMedian(run_);
        double total = 0;
        for (double seconds : run_) total += seconds;
        state.counters["peer_alone_" + unit] = alone > 0 ? units / alone : 0;
        state.counters["peer_pace"] = inRun > 0 ? alone / inRun : 0;
        state.counters["peer_wait_ms"] = waited_ * 1e3;
        const bool starved = inRun > kSlower * alone || (total > 0 && waited_ > kWaited * total);
        state.counters["peer_starved"] = starved ? 1 : 0;
        if (starved)
            std::fprintf(
                stderr,
                "warning: %s, %lld iterations: the peer ran starved (%.0f %s in the run against %.0f "
                "alone, waited %.1f ms for a processor): the ratio is not the two sides' own\n",
                row.c_str(), static_cast<long long>(state.iterations()), units / inRun, unit.c_str(),
                units / alone, waited_ * 1e3);
    }

private:
    std::vector<double> alone_, run_;
    double waited_ = 0;
};
