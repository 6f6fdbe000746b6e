// Work of the start that needs no window and no application object, done on a thread of its own
// while the GUI thread builds the first window: the font configuration (its files parsed and its
// caches mapped, which Qt's first text measurement would otherwise do on the GUI thread) and what
// the start hands to it (the crash reporter's system facts).
//
// Jobs run one after the other in the order given. The destructor waits for the jobs given and
// joins the thread; nothing may be given after that.
//
// Made and destroyed on the GUI thread; jobs must not touch Qt's GUI objects.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QDStartupWarmUp {
public:
    // Starts the thread; its first job loads the font configuration.
    QDStartupWarmUp();
    ~QDStartupWarmUp();
    QDStartupWarmUp(const QDStartupWarmUp&) = delete;
    QDStartupWarmUp& operator=(const QDStartupWarmUp&) = delete;

    // Runs the job on the thread after the ones given before.
    void post(std::function<void()> job);
    // Waits until every job given so far has run (tests).
    void waitUntilIdle();

private:
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;  // guarded by lock_
    bool running_ = false;                    // a job is running; guarded by lock_
    bool ending_ = false;                     // guarded by lock_
    std::thread thread_;
};
