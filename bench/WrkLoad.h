// Loads an HTTP server with wrk (Debian's wrk) and reads its requests-per-second figure; the HTTP
// benchmarks put this beside the same figure for another server, python3's http.server serving the
// same bytes from a file (`PythonFileServer`). `load` also watches the serving process
// (bench/ProcessTimes.h): a side whose threads waited for a processor more than a tenth of the run ran
// starved, below the rate it reaches with processors of its own, and the benchmarks say so.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTimes.h"
#include "peers/PeerProcess.h"

namespace wrkload {

// wrk's "Requests/sec:" figure from a finished run, or -1 when it failed or any answer was not a
// success (wrk counts those too: a server answering errors fast must not look fast).
inline double requestsPerSecond(const peers::CommandResult& result) {
    const size_t at = result.output.find("Requests/sec:");
    if (!result.ok() || at == std::string::npos) return -1;
    if (result.output.find("Non-2xx or 3xx responses") != std::string::npos) {
        std::fprintf(stderr, "wrk saw answers that were no success:\n%s\n", result.output.c_str());
        return -1;
    }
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

// One wrk run and what the watched process did meanwhile.
struct Load {
    double rate = -1;
    double waitedShare = 0;  // of the run's wall time, the process's threads waiting for a processor
    bool starved() const { return waitedShare > processtimes::kStarvedWait; }
};

// wrk against the URL (2 threads, 16 kept-alive connections, 3 seconds unless told) while the
// process `watched` is measured; `pump` (when given) runs over and over on this thread meanwhile (a
// GUI thread's event loop serving the requests).
inline Load load(const std::string& url, pid_t watched, const std::function<void()>& pump = nullptr,
                 const char* duration = "3s") {
    Load measured;
    const processtimes::Times before = processtimes::processTimes(watched);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    peers::CommandResult result;
    std::thread runner([&] {
        result = peers::runCommand(
            {"wrk", "-t", "2", "-c", "16", "-d", duration, "-H", "Connection: keep-alive", url},
            std::string(), 120.0);
        done = true;
    });
    while (pump && !done) pump();
    runner.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const processtimes::Times after = processtimes::processTimes(watched);
    measured.rate = requestsPerSecond(result);
    if (seconds > 0) measured.waitedShare = (after.waited - before.waited) / seconds;
    return measured;
}

// Puts the load on the benchmark's counters ("requests_per_second", "waited_share", "starved") and
// keeps it for the printed ratio; a failed run skips.
inline void report(benchmark::State& state, const Load& measured, Load* keep) {
    if (measured.rate < 0) {
        state.SkipWithError("wrk failed (is it installed?)");
        return;
    }
    *keep = measured;
    state.counters["requests_per_second"] = measured.rate;
    state.counters["waited_share"] = measured.waitedShare;
    state.counters["starved"] = measured.starved() ? 1 : 0;
}

// "<what>, requests per second: <peer> <rate>, ours <rate>, ratio <r>" with a warning for a side that
// ran starved; nothing when either side has no figure.
inline void printPair(const std::string& what, const char* peerName, const Load& peer, const Load& ours) {
    if (peer.rate <= 0 || ours.rate <= 0) return;
    std::printf("%s, requests per second: %s %.0f, ours %.0f, ratio %.2f\n", what.c_str(), peerName,
                peer.rate, ours.rate, ours.rate / peer.rate);
    if (peer.starved())
        std::printf(
            "  warning: %s ran starved (its threads waited for a processor %.0f%% of the run): its rate "
            "is below what it reaches alone\n",
            peerName, 100.0 * peer.waitedShare);
    if (ours.starved())
        std::printf("  warning: ours ran starved (its threads waited for a processor %.0f%% of the run)\n",
                    100.0 * ours.waitedShare);
}

// python3 -m http.server on 127.0.0.1 serving `bytes` as the file `name` of a folder of its own,
// stopped and removed when the object ends. `url` is empty when it did not start.
class PythonFileServer {
public:
    PythonFileServer(const std::string& name, const std::string& bytes) {
        char folder[] = "/tmp/quendal-wrk-python-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        if (!peers::writeFile(folder_ + "/" + name, bytes)) return;
        int port = 0;
        if (!peers::startOnFreePort(
                process_,
                [&](int p) {
                    return std::vector<std::string>{"/usr/bin/python3", "-m",        "http.server",
                                                    "--bind",           "127.0.0.1", std::to_string(p),
                                                    "--directory",      folder_};
                },
                folder_ + "/python.log", &port))
            return;
        url_ = "http://127.0.0.1:" + std::to_string(port) + "/" + name;
    }
    ~PythonFileServer() {
        process_.stop();
        if (!folder_.empty()) (void)std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    PythonFileServer(const PythonFileServer&) = delete;
    PythonFileServer& operator=(const PythonFileServer&) = delete;

    const std::string& url() const { return url_; }
    pid_t pid() const { return process_.pid(); }

private:
    peers::PeerProcess process_;
    std::string folder_;
    std::string url_;
};

}  // namespace wrkload
