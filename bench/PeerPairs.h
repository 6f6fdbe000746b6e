// Ours beside a peer program, round by round in one run: each side's wall time and the time its
// threads were ready to run but waited for a processor (/proc/<pid>/task/<tid>/schedstat), so that a
// benchmark can print the peer's own rate beside the ratio and say when a side ran starved (short of
// processors: below what it reaches on idle ones).
//
// A watch samples every kWaitSampleSeconds either the threads of this process (ours, with the
// in-process server; the sampling thread aside) or every process below this one (the peer: the
// programs a round starts and the sessions its server forks for them). A thread that ends between
// two samples loses its wait since the last one.
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchTiming.h"
#include "ProcessTimes.h"

constexpr double kWaitSampleSeconds = 0.05;

namespace peerpairs {

inline std::vector<long> numberedEntries(const std::string& folder) {
    std::vector<long> numbers;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return numbers;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long n = std::strtol(entry->d_name, &end, 10);
        if (end && *end == '\0' && n > 0) numbers.push_back(n);
    }
    closedir(dir);
    return numbers;
}

// The processes a process's threads started (/proc/<pid>/task/<tid>/children).
inline std::vector<long> childrenOf(long pid) {
    std::vector<long> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    for (long tid : numberedEntries(tasks)) {
        std::ifstream in(tasks + std::to_string(tid) + "/children");
        long child = 0;
        while (in >> child) children.push_back(child);
    }
    return children;
}

}  // namespace peerpairs

// Sums, while it runs, the processor wait of this process's threads (Side::Ours) or of the processes
// below this one (Side::Peer).
class ProcessorWaitWatch {
public:
    enum class Side { Ours, Peer };
    explicit ProcessorWaitWatch(Side side) : side_(side), sampler_([this] { run(); }) {}
    ~ProcessorWaitWatch() {
        if (sampler_.joinable()) stop();
    }
    ProcessorWaitWatch(const ProcessorWaitWatch&) = delete;
    ProcessorWaitWatch& operator=(const ProcessorWaitWatch&) = delete;

    // Ends the watch: the seconds waited by the watched threads while it ran.
    double stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        sampler_.join();
        sample();
        double total = 0;
        for (const auto& [tid, span] : seen_) total += span.second - span.first;
        return total;
    }

private:
    void run() {
        samplerTid_ = long(syscall(SYS_gettid));
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            guard.unlock();
            sample();
            guard.lock();
            if (wake_.wait_for(guard, std::chrono::duration<double>(kWaitSampleSeconds),
                               [this] { return stopping_; }))
                return;
        }
    }

    void note(long pid, long tid) {
        if (tid == samplerTid_) return;
        double waited = 0;
        if (!processtimes::taskWait("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid), &waited))
            return;
        auto found = seen_.find(tid);
        if (found == seen_.end())
            seen_[tid] = {waited, waited};
        else
            found->second.second = waited;
    }

    void sample() {
        const long self = long(getpid());
        std::vector<long> pids;
        if (side_ == Side::Ours) {
            pids.push_back(self);
        } else {
            // Everything below this process: the programs a round started and their sessions.
            std::vector<long> next = peerpairs::childrenOf(self);
            while (!next.empty()) {
                long pid = next.back();
                next.pop_back();
                pids.push_back(pid);
                for (long child : peerpairs::childrenOf(pid)) next.push_back(child);
            }
        }
        for (long pid : pids)
            for (long tid : peerpairs::numberedEntries("/proc/" + std::to_string(pid) + "/task"))
                note(pid, tid);
    }

    Side side_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<long> samplerTid_{-1};
    std::map<long, std::pair<double, double>> seen_;  // a thread's wait at its first and last sample
    std::thread sampler_;
};

// One side's runs of a pair: seconds and processor waits.
struct SideRuns {
    std::vector<double> seconds;
    std::vector<double> waited;
    bool failed = false;
    std::string failure;

    // Runs the work once under a watch of the side; false (with the work's failure) when it failed.
    template <class Work>
    bool runOnce(ProcessorWaitWatch::Side side, Work work) {
        ProcessorWaitWatch watch(side);
        auto start = std::chrono::steady_clock::now();
        std::string error = work();
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double wait = watch.stop();
        if (!error.empty()) {
            failed = true;
            failure = error;
            return false;
        }
        seconds.push_back(elapsed);
        waited.push_back(wait);
        return true;
    }

    double medianSeconds() const { return benchMedian(seconds); }
    // The median share of a processor that the side's threads spent waiting for one.
    double medianWaitShare() const {
        std::vector<double> shares;
        for (size_t i = 0; i < seconds.size(); ++i)
            shares.push_back(seconds[i] > 0 ? waited[i] / seconds[i] : 0);
        return benchMedian(shares);
    }
    // The runs whose threads waited more than processtimes::kStarvedWait of a processor; starved when any
    // did.
    int starvedRounds() const {
        int count = 0;
        for (size_t i = 0; i < seconds.size(); ++i)
            if (seconds[i] > 0 && waited[i] / seconds[i] > processtimes::kStarvedWait) ++count;
        return count;
    }
    bool starved() const { return starvedRounds() > 0; }
};

// The side's counters of processor wait (<name>_wait_ms/s, <name>_starved), and a warning line when it
// ran starved, so that a reader of the run's output sees that its figure is below what it reaches
// alone.
inline void reportProcessorWait(benchmark::State& state, const std::string& name, const SideRuns& runs,
                                const char* row) {
    state.counters[name + "_wait_ms/s"] = runs.medianWaitShare() * 1e3;
    state.counters[name + "_starved"] = runs.starved() ? 1 : 0;
    if (!runs.starved()) return;
    std::fprintf(
        stderr,
        "WARNING: %s: %s ran starved in %d of %d rounds (its threads waited for a processor %.0f ms a "
        "second, median of the rounds); its figure is below what it reaches alone\n",
        row, name.c_str(), runs.starvedRounds(), int(runs.seconds.size()), runs.medianWaitShare() * 1e3);
}
