#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/posix/NThreadPosix.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSerialWorker.h"
#include "foundation/thread/NThread.h"
#include "support/Waiting.h"

namespace {

// A thread body that records where it ran and can be held until the test lets it go.
class NBody : public NObject {
public:
    void run() {
        NThread* current = NThread::currentThreadNoRetain();
        seenThread = current;
        seenName = NThread::currentThreadName();
        seenMain = NThread::isMainThread();
        seenId = NThread::currentThreadId();
        entered = true;
        waitUntil(
            [this] { return proceed.load() || (NThread::isCurrentThreadCancelled() && stopsOnCancel); });
        if (then) then();
        ++runs;
    }

    std::atomic<bool> entered{false};
    std::atomic<bool> proceed{true};
    bool stopsOnCancel = false;
    std::function<void()> then;
    std::atomic<int> runs{0};
    NThread* seenThread = nullptr;
    std::string seenName;
    bool seenMain = true;
    uint32_t seenId = 0;
};

NRef<NVoidSelector> bodySelector(NBody* body) {
    return NSelectorBase::selectorWithMethod(body, &NBody::run);
}

class NProbeCancellable : public NObject, public MCancellable {
public:
    explicit NProbeCancellable(std::vector<std::string>* log, std::string name, bool* destroyed = nullptr)
        : log_(log), name_(std::move(name)), destroyed_(destroyed) {}
    void* cast(const char* token) override {
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MCancellable)
        return nullptr;
    }
    void cancel() override {
        log_->push_back(name_);
        if (onCancel) onCancel();
    }
    std::function<void()> onCancel;

protected:
    ~NProbeCancellable() override {
        if (destroyed_) *destroyed_ = true;
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    bool* destroyed_;
};

TEST(Thread, TheGUIThreadHasNoThreadObject) {
    EXPECT_EQ(NThread::currentThread().get(), nullptr);
    EXPECT_STREQ(NThread::currentThreadName(), "Main");
    EXPECT_FALSE(NThread::isCurrentThreadCancelled());
    EXPECT_TRUE(NThread::isMainThread());
    EXPECT_EQ(NThreadPosix::threadLocalThread(), nullptr);
}

TEST(Thread, TheBodyRunsOnANewThreadThatKnowsItself) {
    NRef<NBody> body = nnew<NBody>();
    NRef<NThread> thread = NThread::threadWithSelector(bodySelector(body.get()).get(), "TestWorker", false);
    ASSERT_TRUE(thread);
    EXPECT_STREQ(thread->className(), "NThreadPosix");
    EXPECT_STREQ(thread->name(), "TestWorker");
    EXPECT_EQ(thread->nativeHandle(), nullptr);  // not started
    EXPECT_EQ(body->runs, 0);
    thread->start();
    EXPECT_NE(thread->nativeHandle(), nullptr);
    thread->join();
    EXPECT_EQ(thread->nativeHandle(), nullptr);
    EXPECT_TRUE(thread->isFinished());
    EXPECT_EQ(body->runs, 1);
    EXPECT_EQ(body->seenThread, thread.get());
    EXPECT_EQ(body->seenName, "TestWorker");
    EXPECT_FALSE(body->seenMain);
    EXPECT_NE(body->seenId, NThread::currentThreadId());
    EXPECT_EQ(static_cast<NThreadPosix*>(thread.get())->threadId(), body->seenId);
    EXPECT_EQ(thread->retainCount(), 1u);  // the running thread gave its reference back
}

TEST(Thread, ASecondStartMakesNoSecondThreadAndJoinWithoutStartReturns) {
    NRef<NBody> body = nnew<NBody>();
    NRef<NThread> idle = NThread::threadWithSelector(bodySelector(body.get()).get(), "Idle", false);
    idle->join();  // never started: returns at once
    EXPECT_FALSE(idle->isFinished());
    NRef<NThread> thread = NThread::threadWithSelector(bodySelector(body.get()).get(), "Twice", false);
    thread->start();
    thread->start();
    thread->join();
    thread->start();
    thread->join();
    EXPECT_EQ(body->runs, 1);
}

TEST(Thread, AThreadLetGoAfterStartKeepsItselfAliveAndThenGoes) {
    NRef<NBody> body = nnew<NBody>();
    body->proceed = false;
    NRef<NObject> marker = nnew<NObject>();
    // The marker is bound into the body: it is held as long as the thread object holds its body.
    NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
        body.get(), +[](NBody* b, NRef<NObject>) { b->run(); }, marker);
    {
        NRef<NThread> thread = NThread::threadWithSelector(selector.get(), "LetGo", false);
        thread->start();
        ASSERT_TRUE(waitUntil([&] { return body->entered.load(); }));
    }
    selector.reset();
    EXPECT_GT(marker->retainCount(), 1u);  // the thread still runs, with its body
    body->proceed = true;
    // The last release happens on the thread itself, which lets its body and the marker go.
    EXPECT_TRUE(waitUntil([&] { return marker->retainCount() == 1u; }));
    EXPECT_EQ(body->runs, 1);
}

TEST(Thread, AManagedThreadHoldsItsTargetAndIsRegisteredWhileItRuns) {
    NRef<NBody> body = nnew<NBody>();
    body->proceed = false;
    NRef<NThread> thread = NThread::threadWithSelector(bodySelector(body.get()).get(), "Managed", true);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return body->entered.load(); }));
    EXPECT_EQ(body->retainCount(), 2u);
    EXPECT_TRUE(NClassFactory::shared()->isThreadRegistered(thread.get()));
    body->proceed = true;
    thread->join();
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(thread.get()));
    EXPECT_EQ(body->retainCount(), 1u);
    // An unmanaged thread is never registered and never holds its target.
    NRef<NBody> other = nnew<NBody>();
    other->proceed = false;
    NRef<NThread> plain = NThread::threadWithSelector(bodySelector(other.get()).get(), "Plain", false);
    plain->start();
    ASSERT_TRUE(waitUntil([&] { return other->entered.load(); }));
    EXPECT_EQ(other->retainCount(), 1u);
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(plain.get()));
    other->proceed = true;
    plain->join();
}

TEST(Thread, TheOtherNamesMakeThreadsThatAreNotStarted) {
    NRef<NBody> first = nnew<NBody>(), second = nnew<NBody>();
    first->proceed = second->proceed = false;
    NRef<NThread> byFlags = NThread::detachNewThread("Flags", 1, bodySelector(first.get()).get());
    NRef<NThread> bySelector = NThread::detachNewThread(bodySelector(second.get()).get(), "Selector", 0);
    EXPECT_EQ(byFlags->threadHandle(), nullptr);
    EXPECT_EQ(bySelector->threadHandle(), nullptr);
    EXPECT_STREQ(byFlags->name(), "Flags");
    byFlags->start();
    bySelector->start();
    ASSERT_TRUE(waitUntil([&] { return first->entered && second->entered; }));
    EXPECT_TRUE(NClassFactory::shared()->isThreadRegistered(byFlags.get()));  // flags 1: managed
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(bySelector.get()));
    first->proceed = second->proceed = true;
    byFlags->join();
    bySelector->join();
    EXPECT_EQ(first->runs + second->runs, 2);
}

TEST(Thread, CastsAndFixedAnswers) {
    NRef<NThread> thread = NThread::threadWithSelector(nullptr, "Casts", false);
    NThread* object = thread.get();
    EXPECT_EQ(ncast<NThreadPosix>(object), object);
    EXPECT_EQ(ncast<NThread>(object), object);
    EXPECT_EQ(ncast<NObject>(object), static_cast<NObject*>(object));
    EXPECT_EQ(ncast<MCancellable>(object), static_cast<MCancellable*>(object));
    EXPECT_EQ(ncast<NRunLoop>(object), nullptr);
    EXPECT_EQ(thread->notImplementedOperation(), NResultNotImplemented);
    thread->emptyOperation();
    thread->lock();
    thread->lock();
    thread->unlock();
    thread->unlock();
    thread->start();  // no body: the thread ends at once
    thread->join();
    EXPECT_TRUE(thread->isFinished());
}

TEST(Thread, CancelWithNothingRegisteredOnlySetsTheFlag) {
    NRef<NThread> thread = NThread::threadWithSelector(nullptr, "Nothing", false);
    EXPECT_FALSE(thread->isCancelled());
    thread->cancel();  // also before start
    EXPECT_TRUE(thread->isCancelled());
    EXPECT_EQ(thread->threadDictionary()->count(), 0u);
}

TEST(Thread, CancelStopsTheRunLoopAndCancelsTheCancellablesInOrder) {
    std::vector<std::string> log;
    NRef<NProbeCancellable> a = NRef<NProbeCancellable>::adoptNew(new NProbeCancellable(&log, "a")),
                            b = NRef<NProbeCancellable>::adoptNew(new NProbeCancellable(&log, "b"));
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NBody> body = nnew<NBody>();
    // The body runs the thread's loop until it is stopped.
    NRef<NThread> thread = NThread::threadWithSelector(bodySelector(body.get()).get(), "Looping", false);
    body->then = [loop] { (void)loop->run(); };
    thread->setRunLoop(loop.get());
    EXPECT_EQ(thread->runLoop().get(), loop.get());
    thread->addCancellable(a.get());
    thread->addCancellable(b.get());
    thread->addCancellable(a.get());
    EXPECT_EQ(a->retainCount(), 3u);
    thread->removeCancellable(a.get());  // one of the two entries
    EXPECT_EQ(a->retainCount(), 2u);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return body->entered.load(); }));
    thread->cancel();
    thread->join();  // the loop was stopped, so the body returned
    EXPECT_TRUE(loop->isStopped());
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    thread->removeCancellable(a.get());
    thread->removeCancellable(b.get());
    thread->removeCancellable(b.get());  // not in the list any more: nothing happens
    EXPECT_EQ(a->retainCount(), 1u);
    EXPECT_EQ(b->retainCount(), 1u);
    thread->setRunLoop(nullptr);
    EXPECT_FALSE(thread->runLoop());
}

// A cancellable whose cancel makes its owner remove and release another one, registered later: the
// call of the second one must still find it alive (cancel holds its own references to the entries).
TEST(Thread, ACancellableReleasedDuringCancelStaysAliveUntilItWasCalled) {
    std::vector<std::string> log;
    bool secondDestroyed = false;
    NRef<NThread> thread = NThread::threadWithSelector(nullptr, "Owner", false);
    NRef<NProbeCancellable> first = NRef<NProbeCancellable>::adoptNew(new NProbeCancellable(&log, "first"));
    NProbeCancellable* second = new NProbeCancellable(&log, "second", &secondDestroyed);
    thread->addCancellable(first.get());
    {
        NRef<NProbeCancellable> held = NRef<NProbeCancellable>::adoptNew(second);
        thread->addCancellable(held.get());
    }  // now only the thread's list holds the second one
    NThread* owner = thread.get();
    first->onCancel = [owner, second] { owner->removeCancellable(second); };
    thread->cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(secondDestroyed);  // let go once cancel was done with it
    thread->removeCancellable(first.get());
}

TEST(Thread, AThreadDestroyedWithCancellablesLeftReleasesThem) {
    std::vector<std::string> log;
    NRef<NProbeCancellable> left = NRef<NProbeCancellable>::adoptNew(new NProbeCancellable(&log, "left"));
    {
        NRef<NThread> thread = NThread::threadWithSelector(nullptr, "Forgetful", false);
        thread->addCancellable(left.get());
        EXPECT_EQ(left->retainCount(), 2u);
    }
    EXPECT_EQ(left->retainCount(), 1u);
}

TEST(Thread, FactoryShutdownCancelsAndJoinsManagedThreads) {
    NRef<NClassFactory> factory = NClassFactory::create();
    // One body waits for its loop to be stopped, the other polls the cancelled flag.
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NBody> looping = nnew<NBody>(), polling = nnew<NBody>();
    looping->then = [loop] { (void)loop->run(); };
    polling->proceed = false;
    polling->stopsOnCancel = true;
    NRef<NThread> first = NThread::threadWithSelector(bodySelector(looping.get()).get(), "LoopWorker", true);
    NRef<NThread> second = NThread::threadWithSelector(bodySelector(polling.get()).get(), "PollWorker", true);
    first->setRunLoop(loop.get());
    // (Their start registers them with the shared factory; this one stands in for it.)
    factory->registerThread(first.get());
    factory->registerThread(second.get());
    first->start();
    second->start();
    ASSERT_TRUE(waitUntil([&] { return looping->entered && polling->entered; }));
    factory->shutdown();
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(factory->isThreadRegistered(first.get()));
    EXPECT_FALSE(factory->isThreadRegistered(second.get()));
    first->join();
    second->join();
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(first.get()));
    EXPECT_FALSE(NClassFactory::shared()->isThreadRegistered(second.get()));
    EXPECT_EQ(looping->runs + polling->runs, 2);
}

// A serial worker runs the jobs given in order on a thread of its own, also jobs that a job gives;
// its end runs every job given before it, also ones given just before.
TEST(SerialWorker, RunsTheJobsInOrderBesideTheCallerAndFinishesThemAtItsEnd) {
    std::vector<int> order;  // written by the worker's thread only until it ends
    std::thread::id ranOn;
    {
        NSerialWorker worker("serial test");
        worker.post([&] {
            ranOn = std::this_thread::get_id();
            order.push_back(1);
            worker.post([&order] { order.push_back(2); });
        });
        worker.drain();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_NE(ranOn, std::this_thread::get_id());
        for (int job = 3; job <= 6; ++job) worker.post([&order, job] { order.push_back(job); });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    NSerialWorker unused;  // never started: its end has no thread to join
}

}  // namespace
