// What the peer reaches alone on the same cores, and the warning when it ran below that beside ours.
//
// A side-by-side benchmark divides by the peer's figure, so a peer held back by the machine (other
// work on the benchmark's cores, a neighbour's build) makes ours look better than it is. Before its
// side-by-side rows a benchmark times the peer alone a few short runs on the cores it was given
// (`taskset` holds for the whole process and its children), once per process:
//
//     const PeerAlone& alone = benchPeerAlone("tls_handshake", 3, [] { return peerHandshakesPerSecond(); });
//
// and after each side-by-side row it reports the peer's rate there beside that:
//
//     benchReportPeer(state, "tls_handshake", peerPerSecondBesideOurs, alone);
//
// (benchPeerAloneTimed does the timing for work done in one call: a clip decoded, a file parsed.)
//
// which puts in the row peer_per_s (the peer's rate beside ours), peer_alone_per_s (alone),
// peer_noise (the alone runs' spread, as a fraction) and peer_starved (1 when the rate beside ours is
// below the alone rate by more than the noise), labels the row "peer ran starved", and prints on
// standard error, once per row when the process ends (a row Google Benchmark runs more than once to
// find its iteration count gives the figures of its last run):
//
//     tls_handshake: peer ran starved: 812.0/s here against 1034.5/s alone
//
// A figure that is a time (a start, a first frame) is given as its rate: 1 / seconds.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BenchTiming.h"

// The least noise a comparison allows for: runs of the same work on a shared machine differ by a few
// per cent even when nothing starves them.
constexpr double kPeerAloneNoiseFloor = 0.05;

struct PeerAlone {
    double perSecond = 0;                 // the median of the alone runs' rates
    double noise = kPeerAloneNoiseFloor;  // the largest departure of a run from the median, as a fraction
    int runs = 0;
};

// The median and spread of a set of rates (empty or non-positive rates give a zero rate).
inline PeerAlone benchPeerAloneOf(std::vector<double> rates) {
    PeerAlone alone;
    rates.erase(
        std::remove_if(rates.begin(), rates.end(), [](double r) { return !(r > 0) || !std::isfinite(r); }),
        rates.end());
    alone.runs = int(rates.size());
    if (rates.empty()) return alone;
    alone.perSecond = benchMedian(rates);
    double spread = 0;
    for (double r : rates) spread = std::max(spread, std::fabs(r - alone.perSecond) / alone.perSecond);
    alone.noise = std::max(kPeerAloneNoiseFloor, spread);
    return alone;
}

// Times the peer alone `runs` times through `rateOfOneRun` (the peer's rate in one short run, units a
// second), once per key in this process: later calls with the same key give the first measurement.
inline const PeerAlone& benchPeerAlone(const std::string& key, int runs,
                                       const std::function<double()>& rateOfOneRun) {
    static std::mutex lock;
    static std::map<std::string, PeerAlone> measured;
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = measured.find(key);
        if (found != measured.end()) return found->second;
    }
    std::vector<double> rates;
    for (int i = 0; i < std::max(1, runs); ++i) rates.push_back(rateOfOneRun());
    PeerAlone alone = benchPeerAloneOf(std::move(rates));
    std::lock_guard<std::mutex> hold(lock);
    return measured.emplace(key, alone).first->second;
}

// The same for work done in one call: each run times `work` by the wall clock (BenchTiming.h) and
// counts `units` (frames, files, handshakes) done in it. One call first, untimed, warms what the
// work's first call makes (tables, caches, pages), as the side-by-side rows' own first round does.
template <class Work>
const PeerAlone& benchPeerAloneTimed(const std::string& key, int runs, double units, Work work) {
    bool warm = false;
    return benchPeerAlone(key, runs, [&] {
        if (!warm) {
            work();
            warm = true;
        }
        double seconds = benchSecondsOf(work);
        return seconds > 0 ? units / seconds : 0;
    });
}

// The warnings of the rows whose last run found the peer starved, printed when the process ends.
class PeerStarvedWarnings {
public:
    static PeerStarvedWarnings& shared() {
        static PeerStarvedWarnings warnings;
        return warnings;
    }
    void set(const std::string& key, const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        if (line.empty())
            lines_.erase(key);
        else
            lines_[key] = line;
    }
    ~PeerStarvedWarnings() {
        for (const auto& entry : lines_) fprintf(stderr, "%s\n", entry.second.c_str());
    }

private:
    std::mutex lock_;
    std::map<std::string, std::string> lines_;
};

// Whether a rate beside ours is below the alone rate by more than the noise.
inline bool benchPeerStarved(double peerPerSecond, const PeerAlone& alone) {
    return alone.perSecond > 0 && peerPerSecond < alone.perSecond * (1 - alone.noise);
}

// Puts the peer's rate beside ours and alone in the row, and warns when it ran starved (see above).
// `unit` names what is counted a second in the warning ("/s", " frames/s"); `label` is the row's own
// label, which the warning is added to. Returns whether starved.
inline bool benchReportPeer(benchmark::State& state, const std::string& key, double peerPerSecond,
                            const PeerAlone& alone, const char* unit = "/s", const std::string& label = "") {
    bool starved = benchPeerStarved(peerPerSecond, alone);
    state.counters["peer_per_s"] = peerPerSecond;
    state.counters["peer_alone_per_s"] = alone.perSecond;
    state.counters["peer_noise"] = alone.noise;
    state.counters["peer_starved"] = starved ? 1 : 0;
    std::string line;
    if (starved) {
        state.SetLabel(label.empty() ? "peer ran starved" : label + ", peer ran starved");
        char text[512];
        snprintf(text, sizeof text, "%s: peer ran starved: %.1f%s here against %.1f%s alone", key.c_str(),
                 peerPerSecond, unit, alone.perSecond, unit);
        line = text;
    }
    PeerStarvedWarnings::shared().set(key, line);
    return starved;
}
