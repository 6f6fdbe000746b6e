// Whether a lock is free for the other threads at this moment: a thread of its own tries to take it
// and never waits. For tests of code that must have left a lock before it calls out (the calling
// thread's own holds of a recursive lock do not count as free).
#pragma once

#include <thread>

#include "foundation/core/NLock.h"

inline bool lockFreeForOtherThreads(NRecursiveLock& lock) {
    bool taken = false;
    std::thread other([&] {
        if (!lock.try_lock()) return;
        taken = true;
        lock.unlock();
    });
    other.join();
    return taken;
}
