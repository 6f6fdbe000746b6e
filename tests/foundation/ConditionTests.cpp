#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Condition, ZeroSecondsPollsAndKeepsTheLockHeld) {
    NRecursiveLock lock;
    NConditionEvent event;
    lock.lock();
    EXPECT_EQ(event.waitWithTimeout(lock, 0), NResultTimeout);
    // Held again: another thread cannot enter.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        entered = lock.try_lock();
        if (entered) lock.unlock();
    });
    other.join();
    EXPECT_FALSE(entered);
    lock.unlock();
}

TEST(Condition, ASignalGivenRightAfterTheWaiterCheckedItsStateIsNotLost) {
    // The waiter checks its state under the lock and starts waiting; the signaller changes the state
    // under the same lock and signals. Whatever the interleaving, the waiter sees it without waiting
    // for its (long) time-out.
    for (int round = 0; round < 200; ++round) {
        NRecursiveLock lock;
        NConditionEvent event;
        bool ready = false;
        std::thread signaller([&] {
            lock.lock();
            ready = true;
            lock.unlock();
            event.signal();
        });
        auto start = Clock::now();
        lock.lock();
        while (!ready) ASSERT_EQ(event.waitWithTimeout(lock, 30.0), NResultOK);
        lock.unlock();
        signaller.join();
        ASSERT_LT(secondsSince(start), 10.0);
    }
}

TEST(Condition, ASignalBeforeTheWaitEndsTheNextWaitAtOnce) {
    // The signaller needs no lock: a signal that comes before the wait begins is kept for it.
    NRecursiveLock lock;
    NConditionEvent event;
    event.signal();
    lock.lock();
    auto start = Clock::now();
    EXPECT_EQ(event.waitWithTimeout(lock, 30.0), NResultOK);
    EXPECT_LT(secondsSince(start), 10.0);
    // Consumed: the next wait times out.
    EXPECT_EQ(event.waitWithTimeout(lock, 0), NResultTimeout);
    lock.unlock();
}

TEST(Condition, NegativeTimeWaitsUntilSignalled) {
    NRecursiveLock lock;
    NCondition* condition = new NCondition;
    NRef<NCondition> hold = NRef<NCondition>::adoptNew(condition);
    std::atomic<bool> woke{false};
    bool flag = false;
    std::thread waiter([&] {
        lock.lock();
        while (!flag) EXPECT_EQ(condition->waitWithTimeout(lock, -1), NResultOK);
        woke = true;
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    lock.lock();
    flag = true;
    lock.unlock();
    condition->signal();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Condition, TwoWaitersAreBothWoken) {
    NRef<NMutex> mutex = nnew<NMutex>();
    NRef<NCondition> condition = nnew<NCondition>();
    bool go = false;
    std::atomic<int> done{0};
    auto wait = [&] {
        mutex->lock();
        while (!go) EXPECT_EQ(condition->waitWithTimeoutOnMutex(mutex.get(), 30.0), NResultOK);
        mutex->unlock();
        ++done;
    };
    std::thread a(wait), b(wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mutex->lock();
    go = true;
    mutex->unlock();
    condition->signal();
    auto start = Clock::now();
    a.join();
    b.join();
    EXPECT_EQ(done, 2);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST(Condition, TimeOutIsReportedAfterTheTime) {
    NRecursiveLock lock;
    NConditionEvent event;
    lock.lock();
    auto start = Clock::now();
    EXPECT_EQ(event.waitWithTimeout(lock, 0.05), NResultTimeout);
    EXPECT_GE(secondsSince(start), 0.05);
    lock.unlock();
}

TEST(Mutex, EnteredTwiceIsFreeOnlyAfterTwoExits) {
    NRef<NMutex> mutex = nnew<NMutex>();
    mutex->lock();
    mutex->lock();
    mutex->unlock();
    bool entered = true;
    std::thread([&] {
        entered = mutex->recursiveLock().try_lock();
        if (entered) mutex->unlock();
    }).join();
    EXPECT_FALSE(entered);
    mutex->unlock();
    std::thread([&] {
        entered = mutex->recursiveLock().try_lock();
        if (entered) mutex->unlock();
    }).join();
    EXPECT_TRUE(entered);
    EXPECT_STREQ(mutex->className(), "NMutex");
    EXPECT_EQ(ncast<NMutex>(mutex.get()), mutex.get());
}

}  // namespace
