#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/qt/QtEventFilter.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NThread.h"
#include "foundation/thread/NTimer.h"
#include "support/QtTestSupport.h"

namespace {

// Counts firings; optionally invalidates its timer at the n-th.
class NTicker : public NObject {
public:
    void tick(NRef<NTimer> timer) {
        ++ticks;
        lastTimer = timer.get();
        threadId = NThread::currentThreadId();
        if (invalidateAt > 0 && ticks == invalidateAt) timer->invalidate();
    }
    std::atomic<int> ticks{0};
    std::atomic<NTimer*> lastTimer{nullptr};
    std::atomic<uint32_t> threadId{0};
    int invalidateAt = 0;
};

NRef<NTimer::Selector> tickOf(NTicker* ticker) {
    return NSelectorBase::selectorWithMethod(ticker, &NTicker::tick);
}

int filterTimerCount() {
    return QAbstractEventDispatcher::instance()->registeredTimers(ntestEventFilter()).size();
}

void deliverTimerEvents() {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), NQtSelectorEvent::registeredType());
}

TEST(Timer, AOneShotTimerFiresOnceWithItselfAndInvalidatingLaterChangesNothing) {
    NRef<NTicker> ticker = nnew<NTicker>();
    NRef<NObject> info = nnew<NObject>();
    NRef<NTimer> timer = NTimer::scheduledTimer(0.005, tickOf(ticker.get()).get(), false, info.get());
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->userInfo().get(), info.get());
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.005);
    EXPECT_FALSE(timer->repeats());
    ASSERT_TRUE(pumpUntil([&] { return ticker->ticks == 1; }));
    EXPECT_EQ(ticker->lastTimer, timer.get());
    pumpFor(0.05);
    EXPECT_EQ(ticker->ticks, 1);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(timer->retainCount(), 1u);  // no firing pending any more
}

TEST(Timer, ARepeatingTimerFiresUntilItsSelectorInvalidatesIt) {
    NRef<NTicker> ticker = nnew<NTicker>();
    ticker->invalidateAt = 3;
    NRef<NTimer> timer = NTimer::scheduledTimer(0.001, tickOf(ticker.get()).get(), true, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return ticker->ticks == 3; }));
    ASSERT_TRUE(pumpUntil([&] { return timer->retainCount() == 1u; }));  // its last firing has passed
    pumpFor(0.05);
    EXPECT_EQ(ticker->ticks, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST(Timer, ATimerInvalidatedBeforeItsFirstFiringNeverFiresAndThenGoes) {
    NRef<NTicker> ticker = nnew<NTicker>();
    NRef<NObject> info = nnew<NObject>();
    {
        NRef<NTimer> timer = NTimer::scheduledTimer(0.01, tickOf(ticker.get()).get(), true, info.get());
        timer->invalidate();
        EXPECT_EQ(info->retainCount(), 2u);
    }
    // The pending firing keeps the timer alive; once it has passed, the timer (and its user info) go.
    EXPECT_EQ(info->retainCount(), 2u);
    ASSERT_TRUE(pumpUntil([&] { return info->retainCount() == 1u; }));
    EXPECT_EQ(ticker->ticks, 0);
}

TEST(Timer, IntervalsBecomeQtTimersOnlyWhenGreaterThanZero) {
    struct Case {
        double interval;
        int timers;
    } cases[] = {{0.0004, 1}, {0.0, 0}, {-1.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        NRef<NTicker> ticker = nnew<NTicker>();
        NRef<NTimer> timer = NTimer::scheduledTimer(c.interval, tickOf(ticker.get()).get(), false, nullptr);
        deliverTimerEvents();
        EXPECT_EQ(filterTimerCount(), c.timers);
        EXPECT_EQ(ticker->ticks, c.timers == 0 ? 1 : 0);  // no timer: fired as the event arrived
        ASSERT_TRUE(pumpUntil([&] { return ticker->ticks == 1; }));
        EXPECT_EQ(filterTimerCount(), 0);
    }
}

TEST(Timer, ATimerMadeOnAFoundationThreadFiresOnTheGUIThread) {
    NRef<NTicker> ticker = nnew<NTicker>();
    std::atomic<NTimer*> made{nullptr};
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        ticker.get(),
        +[](NTicker* t, std::atomic<NTimer*>* out) {
            NRef<NTimer> timer = NTimer::scheduledTimer(0.001, tickOf(t).get(), false, nullptr);
            *out = timer.get();
        },
        &made);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "TimerMaker", false);
    thread->start();
    thread->join();
    ASSERT_TRUE(pumpUntil([&] { return ticker->ticks == 1; }));
    EXPECT_EQ(ticker->threadId, NThread::currentThreadId());
    EXPECT_EQ(ticker->lastTimer, made.load());
}

// ---- notifications through the GUI thread ----

class NMainObserver : public NObject {
public:
    void onNotification(NRef<NNotification> notification) {
        ++calls;
        threadId = NThread::currentThreadId();
        lastObject = notification->object();
    }
    std::atomic<int> calls{0};
    std::atomic<uint32_t> threadId{0};
    std::atomic<NObject*> lastObject{nullptr};
};

TEST(MainThreadNotification, APostFromTheGUIThreadIsDeliveredOnlyAfterItReturns) {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<NMainObserver> observer = nnew<NMainObserver>();
    center->addObserver(observer.get(), &NMainObserver::onNotification,
                        NSTR("NetworkReachabilityNotification"), nullptr);
    center->postNotificationNameOnMainThread(NSTR("NetworkReachabilityNotification"), nullptr, nullptr);
    EXPECT_EQ(observer->calls, 0);
    ASSERT_TRUE(pumpUntil([&] { return observer->calls == 1; }));
    center->removeObserver(observer.get(), nullptr, nullptr);
}

TEST(MainThreadNotification, APostFromAWorkerIsDeliveredOnTheGUIThreadWithItsFieldsAlive) {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<NMainObserver> observer = nnew<NMainObserver>();
    NRef<NObject> sender = nnew<NObject>();
    center->addObserver(observer.get(), &NMainObserver::onNotification, NSTR("QDFTSessionStateNofication"),
                        sender.get());
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        sender.get(), +[](NObject* s) {
            NNotificationCenter::defaultCenter()->postNotificationNameOnMainThread(
                NString::stringWithUTF8String("QDFTSessionStateNofication").get(), s, nullptr);
        });
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "Notifier", false);
    thread->start();
    thread->join();
    EXPECT_EQ(sender->retainCount(), 2u);  // the notification waiting for the GUI thread holds it
    ASSERT_TRUE(pumpUntil([&] { return observer->calls == 1; }));
    EXPECT_EQ(observer->threadId, NThread::currentThreadId());
    EXPECT_EQ(observer->lastObject, sender.get());
    ASSERT_TRUE(pumpUntil([&] { return sender->retainCount() == 1u; }));
    center->removeObserver(observer.get(), nullptr, nullptr);
}

}  // namespace
