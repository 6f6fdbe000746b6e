// Locks. The foundation has one kind: the recursive lock (a thread holding it may enter again, each
// entry matched by one exit). Objects that several threads touch embed one and follow these rules:
// - create it in the constructor, delete it in the destructor; it guards the object's own fields only;
// - hold it only while reading or changing those fields; before calling out (a selector, an observer,
//   a handler, another object's blocking operation) take what is needed, leave it, call, re-enter;
// - leave it before waiting for another thread (join), and re-enter afterwards. Waiting for a signal
//   with the lock released during the wait is what NCondition does.
// NMutex wraps one recursive lock in a counted object, for code that keeps locks in collections.
#pragma once

#include <mutex>

#include "foundation/core/NObject.h"

// The embedded recursive lock (the platform's critical section). Not copyable.
class NRecursiveLock {
public:
    NRecursiveLock() = default;
    NRecursiveLock(const NRecursiveLock&) = delete;
    NRecursiveLock& operator=(const NRecursiveLock&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a recursive lock for a scope; `unlock`/`relock` leave and re-enter it around calls out.
class NLockGuard {
public:
    explicit NLockGuard(NRecursiveLock& lock) : lock_(lock) { lock_.lock(); }
    ~NLockGuard() {
        if (held_) lock_.unlock();
    }
    NLockGuard(const NLockGuard&) = delete;
    NLockGuard& operator=(const NLockGuard&) = delete;

    void unlock() {
        if (held_) {
            held_ = false;
            lock_.unlock();
        }
    }
    void relock() {
        if (!held_) {
            lock_.lock();
            held_ = true;
        }
    }

private:
    NRecursiveLock& lock_;
    bool held_ = true;
};

class NMutex : public NObject {
    N_OBJECT(NMutex)
public:
    NMutex() = default;
    void* cast(const char* token) override;

    // Blocks while another thread holds it; re-entry by the holder returns at once.
    void lock() { lock_.lock(); }
    // Leaves once; the lock is free when every entry has been left.
    void unlock() { lock_.unlock(); }
    NRecursiveLock& recursiveLock() { return lock_; }

protected:
    // The mutex must not be held by any thread when its last reference goes.
    ~NMutex() override = default;

private:
    NRecursiveLock lock_;
};
