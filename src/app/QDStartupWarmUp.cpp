#include "app/QDStartupWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <utility>

QDStartupWarmUp::QDStartupWarmUp() {
    // Loading the configuration is safe beside another thread's first use: fontconfig keeps the first
    // configuration made and drops a second one.
    jobs_.emplace_back([] { (void)FcInit(); });
    thread_ = std::thread([this] { run(); });
}

QDStartupWarmUp::~QDStartupWarmUp() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void QDStartupWarmUp::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void QDStartupWarmUp::waitUntilIdle() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return jobs_.empty() && !running_; });
}

void QDStartupWarmUp::run() {
    pthread_setname_np(pthread_self(), "start warm-up");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // ending, and every job given has run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        hold.unlock();
        job();
        hold.lock();
        running_ = false;
        changed_.notify_all();
    }
}
