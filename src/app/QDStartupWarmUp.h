// Work of the start that needs no window and no application object, done on a thread of its own
// ("start warm-up") while the GUI thread builds the first window: the font configuration (its files
// parsed and its caches mapped, which Qt's first text measurement would otherwise do on the GUI
// thread) and what the start hands to it (the crash reporter's system summary). Jobs run in the order
// given; the destructor runs the jobs given and joins the thread.
//
// Made and destroyed on the GUI thread; jobs must not touch Qt's GUI objects.
#pragma once

#include <functional>

#include "foundation/thread/NSerialWorker.h"

class QDStartupWarmUp {
public:
    // Starts the thread with its first job, the font configuration's loading.
    QDStartupWarmUp();

    void post(std::function<void()> job) { worker_.post(std::move(job)); }
    void waitUntilIdle() { worker_.drain(); }

private:
    NSerialWorker worker_;
};
