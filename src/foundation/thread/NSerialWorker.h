// A thread of its own that runs the jobs given to it one after the other, in the order given. The
// thread starts with the first job; the destructor runs every job given before it and then joins the
// thread. Jobs run outside the worker's lock, so a job may give further jobs.
//
// Any thread may give jobs and drain; the worker must outlive every thread that gives it jobs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class NSerialWorker {
public:
    // `threadName` names the thread for debuggers and profilers (the first 15 bytes).
    explicit NSerialWorker(std::string threadName = std::string());
    ~NSerialWorker();
    NSerialWorker(const NSerialWorker&) = delete;
    NSerialWorker& operator=(const NSerialWorker&) = delete;

    // Runs the job on the worker's thread after the ones given before.
    void post(std::function<void()> job);
    // Waits until every job given so far has run.
    void drain();

private:
    void run();

    const std::string threadName_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;  // guarded by lock_
    bool running_ = false;                    // a job is running; guarded by lock_
    bool ending_ = false;                     // guarded by lock_
    std::thread thread_;                      // started by the first post, under lock_
};
