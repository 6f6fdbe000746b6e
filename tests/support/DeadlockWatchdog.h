// A watchdog for a step that must not wait for another thread's lock: when the step has not ended
// (the watchdog gone out of scope) within a generous time, it reports a deadlock, naming the step, and
// ends the process. Threads that wait for each other's locks can never be freed, and a test hung on
// them would hold the run up until its time-out with nothing said; the report says what hung.
//
// The time is a safety net, never a measure: the guarded step takes microseconds when it is right,
// and a busy machine stretches that far below the limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class DeadlockWatchdog {
public:
    explicit DeadlockWatchdog(std::string step, double seconds = 120.0)
        : step_(std::move(step)), seconds_(seconds), thread_([this] { watch(); }) {}
    ~DeadlockWatchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    DeadlockWatchdog(const DeadlockWatchdog&) = delete;
    DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

private:
    void watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        if (changed_.wait_for(hold, std::chrono::duration<double>(seconds_), [this] { return ended_; }))
            return;
        std::fprintf(
            stderr, "DEADLOCK: \"%s\" has not ended after %.0f s; its threads wait for each other's locks.\n",
            step_.c_str(), seconds_);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);  // no exit handlers: they could wait for the same locks
    }

    std::string step_;
    double seconds_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread thread_;  // last: started once everything it reads is made
};
