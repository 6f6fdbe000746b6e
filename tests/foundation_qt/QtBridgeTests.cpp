#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/qt/NDataQt.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "foundation/thread/NThread.h"
#include "support/QtTestSupport.h"
#include "support/Waiting.h"

namespace {

// What a recorder saw: the values of its calls, in order, with the threads they ran on.
struct CallLog {
    std::mutex mutex;
    std::vector<int> values;
    std::vector<uint32_t> threads;
    std::atomic<bool> destroyed{false};
    std::atomic<int> callsBeforeDestruction{-1};
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return values.size();
    }
};

// Records calls (in its own log, or in one that outlives it).
class NCallRecorder : public NObject {
public:
    explicit NCallRecorder(CallLog* log = nullptr) : log_(log ? log : &own_) {}
    void note(int value) {
        std::lock_guard<std::mutex> guard(log_->mutex);
        log_->values.push_back(value);
        log_->threads.push_back(NThread::currentThreadId());
    }
    std::vector<int> values() {
        std::lock_guard<std::mutex> guard(log_->mutex);
        return log_->values;
    }
    size_t count() { return log_->count(); }

protected:
    ~NCallRecorder() override {
        log_->callsBeforeDestruction = static_cast<int>(log_->count());
        log_->destroyed = true;
    }

private:
    CallLog own_;
    CallLog* log_;
};

NRef<NVoidSelector> noting(NCallRecorder* recorder, int value) {
    return NSelectorWithTarget::initWithFunctionAndArguments(
        recorder, +[](NCallRecorder* r, int v) { r->note(v); }, value);
}

// The Qt timers the bridge's filter has running.
QList<QAbstractEventDispatcher::TimerInfo> filterTimers() {
    return QAbstractEventDispatcher::instance()->registeredTimers(ntestEventFilter());
}

// Hands the bridge's posted events to the filter without running anything else (no timers).
void deliverPostedEvents() {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), NQtSelectorEvent::registeredType());
}

TEST(QtBridge, TheTestProgramHasTheBridgeInstalled) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    ASSERT_NE(ntestEventFilter(), nullptr);
    EXPECT_GT(NQtSelectorEvent::registeredType(), static_cast<int>(QEvent::User));
    EXPECT_TRUE(NThread::isMainThread());
}

TEST(QtBridge, SelectorsPostedFromAWorkerRunOnTheGUIThreadInOrderWithTheirTargetAlive) {
    CallLog log;
    constexpr int kPosts = 50;
    // The worker makes the target, posts, and lets go of it: only the posted work holds it then.
    NRef<NObject> holder = nnew<NObject>();
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        holder.get(),
        +[](NObject*, CallLog* calls) {
            NRef<NCallRecorder> recorder = NRef<NCallRecorder>::adoptNew(new NCallRecorder(calls));
            for (int i = 0; i < kPosts; ++i)
                NRunLoop::performSelector(noting(recorder.get(), i).get(), nullptr, false);
        },
        &log);
    NRef<NThread> worker = NThread::threadWithSelector(body.get(), "Poster", false);
    worker->start();
    worker->join();
    EXPECT_FALSE(log.destroyed);  // held by the posted events, none of which has run yet
    EXPECT_EQ(log.count(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return log.destroyed.load(); }));
    EXPECT_EQ(log.callsBeforeDestruction, kPosts);  // it lived until the last one had run
    std::vector<int> expected;
    for (int i = 0; i < kPosts; ++i) expected.push_back(i);
    EXPECT_EQ(log.values, expected);
    for (uint32_t id : log.threads) EXPECT_EQ(id, NThread::currentThreadId());
}

TEST(QtBridge, APostFromTheGUIThreadRunsLaterUnlessTheFlagAsksForAtOnce) {
    NRef<NCallRecorder> recorder = NRef<NCallRecorder>::adoptNew(new NCallRecorder);
    NRunLoop::performSelector(noting(recorder.get(), 1).get(), nullptr, false);
    EXPECT_EQ(recorder->count(), 0u);
    EXPECT_EQ(recorder->retainCount(), 2u);
    NRunLoop::performSelector(noting(recorder.get(), 2).get(), nullptr, true);  // at once on the main thread
    EXPECT_EQ(recorder->values(), std::vector<int>{2});
    ASSERT_TRUE(pumpUntil([&] { return recorder->count() == 2; }));
    EXPECT_EQ(recorder->values(), (std::vector<int>{2, 1}));
    EXPECT_EQ(recorder->retainCount(), 1u);
}

TEST(QtBridge, DelaysBecomeCoarseQtTimersOfWholeMilliseconds) {
    struct Case {
        double delay;
        int interval;  // -1: no timer
    } cases[] = {{0.0004, 0}, {0.05, 50}, {0.0, -1}, {-1.0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        NRef<NCallRecorder> recorder = NRef<NCallRecorder>::adoptNew(new NCallRecorder);
        NRunLoop::performSelectorAfterDelay(noting(recorder.get(), 1).get(), nullptr, c.delay);
        deliverPostedEvents();  // the filter takes the event; no timer event is handled yet
        if (c.interval >= 0) {
            EXPECT_EQ(recorder->count(), 0u);
            EXPECT_EQ(ntestEventFilter()->pendingCount(), 1u);
            auto timers = filterTimers();
            ASSERT_EQ(timers.size(), 1);
            EXPECT_EQ(timers[0].interval, c.interval);
            // (Qt itself runs coarse timers of 20 ms and less as precise ones.)
            if (c.interval > 20) {
                EXPECT_EQ(timers[0].timerType, Qt::CoarseTimer);
            }
            ASSERT_TRUE(pumpUntil([&] { return recorder->count() == 1; }));
        } else {
            EXPECT_EQ(recorder->count(), 1u);  // ran at once, without a timer
        }
        EXPECT_EQ(ntestEventFilter()->pendingCount(), 0u);
        EXPECT_TRUE(filterTimers().isEmpty());  // stopped before its selector ran
        EXPECT_EQ(recorder->retainCount(), 1u);
    }
}

TEST(QtBridge, TimerIntervalsTruncateTowardZero) {
    const std::pair<double, int> cases[] = {{0.0004, 0}, {0.0015, 1}, {2.5, 2500},
                                            {0.0, 0},    {-3.0, 0},   {1e12, INT_MAX}};
    for (const auto& [seconds, milliseconds] : cases)
        EXPECT_EQ(QtEventFilter::timerIntervalForDelay(seconds), milliseconds) << seconds;
}

TEST(QtBridge, ADelayedSelectorRunsOnceAfterItsTimer) {
    NRef<NCallRecorder> recorder = NRef<NCallRecorder>::adoptNew(new NCallRecorder);
    NRunLoop::performSelectorAfterDelay(noting(recorder.get(), 5).get(), nullptr, 0.02);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count() == 1; }));
    pumpFor(0.05);
    EXPECT_EQ(recorder->values(), std::vector<int>{5});
    EXPECT_EQ(recorder->retainCount(), 1u);
}

TEST(QtBridge, OtherEventsAndUnknownTimersPassOrAreSwallowed) {
    QtEventFilter* filter = ntestEventFilter();
    QEvent other(QEvent::User);
    EXPECT_FALSE(filter->eventFilter(QCoreApplication::instance(), &other));
    QEvent notATimer(QEvent::User);
    EXPECT_FALSE(filter->event(&notATimer));
    QTimerEvent unknown(123456);
    EXPECT_TRUE(filter->event(&unknown));  // swallowed: no pending entry has that timer
    EXPECT_EQ(filter->pendingCount(), 0u);
}

TEST(QtBridge, AFilterThatGoesReleasesItsWaitingSelectorsWithoutRunningThem) {
    NRef<NCallRecorder> recorder = NRef<NCallRecorder>::adoptNew(new NCallRecorder);
    {
        QtEventFilter filter;  // a second one, not installed: events are handed to it directly
        NQtSelectorEvent event(noting(recorder.get(), 1).get(), 30.0);
        EXPECT_TRUE(filter.eventFilter(QCoreApplication::instance(), &event));
        EXPECT_EQ(filter.pendingCount(), 1u);
        EXPECT_EQ(recorder->retainCount(), 3u);  // the event and the pending entry
    }
    EXPECT_EQ(recorder->count(), 0u);
    EXPECT_EQ(recorder->retainCount(), 1u);
}

TEST(QtBridge, MainThreadRecordsOfSelectorListsRunLaterOnTheGUIThread) {
    NRef<NCallRecorder> recorder = NRef<NCallRecorder>::adoptNew(new NCallRecorder);
    NSelectorList<int32_t> list;
    list.addFunctionOnMainThread(
        recorder.get(), +[](NCallRecorder* r, int32_t v) { r->note(v); });
    list.performWithInt(9);
    EXPECT_EQ(recorder->count(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return recorder->count() == 1; }));
    EXPECT_EQ(recorder->values(), std::vector<int>{9});
    EXPECT_EQ(recorder->retainCount(), 1u);
}

class NReleaseWatch : public NObject {
public:
    explicit NReleaseWatch(std::atomic<bool>* released) : released_(released) {}

protected:
    ~NReleaseWatch() override { *released_ = true; }

private:
    std::atomic<bool>* released_;
};

TEST(QtBridge, TheFactorysDelayedReleasesAreWokenByTheMainRunLoop) {
    std::atomic<bool> released{false};
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->releaseAfterDelay(NRef<NObject>::adoptNew(new NReleaseWatch(&released)).get(), 0.02);
    EXPECT_FALSE(released);
    ASSERT_TRUE(pumpUntil([&] { return released.load(); }));
    EXPECT_EQ(factory->delayedReleaseCount(), 0u);
}

// ---- files through Qt ----

TEST(QtFile, DataWithContentsOfQtFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString full = dir.filePath("full.bin"), empty = dir.filePath("empty.bin");
    {
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x00\x01\x02quendal", 10);
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    }
    NRef<NData> data = NDataQt::dataWithContentsOfQtFile(QString(full));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->isEqual(NData::dataWithBytes("\x00\x01\x02quendal", 10).get()));
    EXPECT_FALSE(NDataQt::dataWithContentsOfQtFile(QString(empty)));  // null, not an empty data
    EXPECT_FALSE(NDataQt::dataWithContentsOfQtFile(dir.filePath("missing.bin")));
    EXPECT_FALSE(NDataQt::dataWithContentsOfQtFile(QString(":/no/such/resource")));
}

}  // namespace
