// Leaves a recursive lock once for a blocking call (a read, a write, a wait on a file) and takes it
// again at the end of the scope. For the lock's owner thread only, on the stack.
#pragma once

#include "foundation/core/NLock.h"

class QDPUnlocked {
public:
    explicit QDPUnlocked(NRecursiveLock& lock) : lock_(lock) { lock_.unlock(); }
    ~QDPUnlocked() { lock_.lock(); }
    QDPUnlocked(const QDPUnlocked&) = delete;
    QDPUnlocked& operator=(const QDPUnlocked&) = delete;

private:
    NRecursiveLock& lock_;
};
