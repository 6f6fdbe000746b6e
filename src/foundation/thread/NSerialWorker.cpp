#include "foundation/thread/NSerialWorker.h"

#include <pthread.h>

#include <utility>

NSerialWorker::NSerialWorker(std::string threadName) : threadName_(std::move(threadName)) {}

NSerialWorker::~NSerialWorker() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void NSerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void NSerialWorker::drain() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return jobs_.empty() && !running_; });
}

void NSerialWorker::run() {
    if (!threadName_.empty()) pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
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
