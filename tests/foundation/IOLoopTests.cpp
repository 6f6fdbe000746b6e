#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/posix/NSocketPollPosix.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NIOLoop.h"
#include "foundation/thread/NSocketPoll.h"
#include "foundation/thread/NThread.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace {

// Records what the loop calls, and on which thread.
class NRecorder : public NObject {
public:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex_);
        calls_.push_back(what);
        threads_.push_back(NThread::currentThreadId());
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_;
    }
    std::vector<uint32_t> threads() {
        std::lock_guard<std::mutex> guard(mutex_);
        return threads_;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_.size();
    }

    void a() { note("a"); }
    void b() { note("b"); }
    void timer(NRef<NRunLoop> loop, int32_t id) { note("timer " + std::to_string(id)); }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<uint32_t> threads_;
};

NRef<NVoidSelector> call(NRecorder* recorder, void (NRecorder::*method)()) {
    return NSelectorBase::selectorWithMethod(recorder, method);
}

NRef<NVoidSelector> note(NRecorder* recorder, std::string text) {
    return NSelectorWithTarget::initWithFunctionAndArguments(
        recorder, +[](NRecorder* r, std::string t) { r->note(t); }, std::move(text));
}

NRef<NIOLoop> newLoop() {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    return ncast<NIOLoop>(loop);
}

// A native source over a descriptor that the test owns.
class NDescriptorSource : public NObject, public MRunLoopSourceNative {
public:
    explicit NDescriptorSource(int descriptor) : descriptor_(descriptor) {}
    void* cast(const char* token) override {
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRunLoopSourceNative)
        N_CAST_AS(MRunLoopSource)
        return nullptr;
    }
    int nativeDescriptor() override { return descriptor_; }

private:
    int descriptor_;
};

// A polled source that becomes ready after a number of polls.
class NCountdownSource : public NObject, public MRunLoopSourcePoll {
public:
    explicit NCountdownSource(int pollsBeforeReady) : left_(pollsBeforeReady) {}
    void* cast(const char* token) override {
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRunLoopSourcePoll)
        N_CAST_AS(MRunLoopSource)
        return nullptr;
    }
    int32_t poll(int32_t interest) override {
        ++polls;
        lastInterest = interest;
        return --left_ <= 0 ? interest : 0;
    }
    std::atomic<int> polls{0};
    std::atomic<int32_t> lastInterest{0};

private:
    std::atomic<int> left_;
};

// Handles source events: records them; a read drains the pipe; stops the loop when told.
class NSourceHandler : public NObject {
public:
    void onEvent(NRef<NRunLoop> loop, NRef<NObject> source, int32_t flags) {
        events.push_back(flags);
        sources.push_back(source.get());
        threadIds.push_back(NThread::currentThreadId());
        if (drain >= 0) {
            char buffer[64];
            while (read(drain, buffer, sizeof(buffer)) > 0) {
            }
        }
        if (removeOnEvent)
            (void)loop->removeSource(source.get(), removeKind);  // the events are what the tests look at
        if (stopAfter > 0 && static_cast<int>(events.size()) >= stopAfter) loop->stop();
    }
    std::vector<int32_t> events;
    std::vector<NObject*> sources;
    std::vector<uint32_t> threadIds;
    int drain = -1;
    int stopAfter = 1;
    bool removeOnEvent = false;
    int32_t removeKind = kNRunLoopEventRead;
};

NRef<NRunLoop::SourceHandler> handlerFor(NSourceHandler* handler) {
    return NSelectorBase::selectorWithMethod(handler, &NSourceHandler::onEvent);
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    void put(const char* text) { ASSERT_GT(::write(write, text, strlen(text)), 0); }
};

// ---- creation, stopping ----

TEST(IOLoop, EachNewRunLoopIsANewIOLoop) {
    NRef<NRunLoop> a = NRunLoop::newRunLoop(), b = NRunLoop::newRunLoop();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_STREQ(a->className(), "NIOLoop");
    EXPECT_EQ(ncast<NRunLoop>(a.get()), a.get());
    EXPECT_STREQ(ncast<NIOLoop>(a)->poller()->className(), "NSocketPollPosix");
    EXPECT_TRUE(ncast<NIOLoop>(a)->poller()->canWakeUp());
}

TEST(IOLoop, AStoppedLoopRefusesWorkWithoutRetainingTheTarget) {
    LogCapture log;
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRef<NVoidSelector> selector = call(recorder.get(), &NRecorder::a);
    loop->stop();
    loop->stop();  // a second request changes nothing
    EXPECT_TRUE(loop->isStopped());
    EXPECT_EQ(log.count("stop request for runloop"), 1);
    loop->performSelector(selector.get(), false);
    loop->performSelectorAfterDelay(selector.get(), 0.0);
    EXPECT_EQ(recorder->retainCount(), 1u);
    EXPECT_EQ(selector->retainCount(), 1u);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_TRUE(log.contains("[NIOLoop         ] runloop is stopped, ignoring performselector"));
    EXPECT_TRUE(log.contains("[NIOLoop         ] runloop is stopped, ignoring performselectorafterdelay"));
    EXPECT_FALSE(
        loop->scheduleTimer(NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer).get(), 1,
                            false, "t")
            .isValid());
    EXPECT_EQ(loop->runForTimeInterval(5.0), NResultOK);  // at once
    EXPECT_EQ(loop->run(), NResultOK);
    EXPECT_TRUE(recorder->calls().empty());
}

TEST(IOLoop, StoppingLetsGoOfQueuedWork) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    loop->performSelector(call(recorder.get(), &NRecorder::a).get(), false);
    loop->performSelectorAfterDelay(call(recorder.get(), &NRecorder::b).get(), 60);
    NRunLoopTimerHandle timer = loop->scheduleTimer(
        NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer).get(), 60, true, "t");
    EXPECT_EQ(recorder->retainCount(), 3u);  // queued and delayed selectors hold their targets
    EXPECT_EQ(loop->timerCount(), 2u);
    loop->stop();
    EXPECT_EQ(recorder->retainCount(), 1u);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_TRUE(recorder->calls().empty());
}

// ---- running ----

TEST(IOLoop, QueuedSelectorsRunOldestFirstAndLaterPostsWaitForTheNextPass) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRunLoop* raw = loop.get();
    NRef<NVoidSelector> postsMore = NSelectorWithTarget::initWithFunctionAndArguments(
        recorder.get(),
        +[](NRecorder* r, NRunLoop* l) {
            r->note("first");
            NRef<NVoidSelector> later = note(r, "third");
            l->performSelector(later.get(), false);
            NRef<NVoidSelector> stop = NSelectorBase::selectorWithMethod(l, &NRunLoop::stop);
            l->performSelector(stop.get(), false);
        },
        raw);
    loop->performSelector(postsMore.get(), false);
    loop->performSelector(note(recorder.get(), "second").get(), false);
    EXPECT_EQ(loop->runForTimeInterval(0), NResultSocketEmpty);  // until stopped
    EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(recorder->retainCount(), 1u);
}

TEST(IOLoop, RunForTimeIntervalEndsAfterItsLimit) {
    NRef<NIOLoop> loop = newLoop();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop->runForTimeInterval(0.05), NResultSocketEmpty);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(elapsed, 0.05);  // more than the limit, and not the minute an idle wait may last
    EXPECT_LT(elapsed, 30.0);
    EXPECT_FALSE(loop->isStopped());  // a limited run does not stop the loop
}

TEST(IOLoop, APostFromAnotherThreadWakesAWaitingLoop) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    std::atomic<bool> returned{false};
    std::atomic<uint32_t> loopThread{0};
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        loop.get(),
        +[](NIOLoop* l, std::atomic<bool>* done, std::atomic<uint32_t>* id) {
            *id = NThread::currentThreadId();
            (void)l->runForTimeInterval(0);  // no limit: an idle loop waits up to a minute at a time
            *done = true;
        },
        &returned, &loopThread);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "LoopThread", false);
    thread->start();
    ASSERT_TRUE(waitUntil([&] { return loopThread.load() != 0; }));
    NThread::sleepForTimeInterval(0.05);  // let it settle into its wait (the test holds without this)
    loop->performSelector(call(recorder.get(), &NRecorder::a).get(), false);
    // Far less than the idle wait: the post woke the loop.
    EXPECT_TRUE(waitUntil([&] { return recorder->count() == 1; }, 20.0));
    EXPECT_EQ(recorder->threads().at(0), loopThread.load());
    loop->stop();
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }, 20.0));
    thread->join();
}

// Only the post that makes the queue non-empty wakes the loop: bursts from another thread, each
// posted while the loop waits or still works on the one before, all run without the idle wait.
TEST(IOLoop, BurstsOfPostsFromAnotherThreadAllRunPromptly) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    std::atomic<bool> returned{false};
    NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
        loop.get(),
        +[](NIOLoop* l, std::atomic<bool>* done) {
            (void)l->runForTimeInterval(0);  // no limit: an idle loop waits up to a minute at a time
            *done = true;
        },
        &returned);
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "LoopThread", false);
    thread->start();
    size_t posted = 0;
    for (size_t burst = 1; burst <= 40; ++burst) {
        for (size_t i = 0; i < burst % 4 + 1; ++i, ++posted)
            loop->performSelector(call(recorder.get(), &NRecorder::a).get(), false);
        // Far less than the idle wait: every burst woke the loop or found it still at work.
        if (!waitUntil([&] { return recorder->count() == posted; }, 20.0)) {
            ADD_FAILURE() << "burst " << burst << " waited";
            break;
        }
    }
    loop->stop();
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }, 20.0));
    thread->join();
}

TEST(IOLoop, CancellingByTargetRemovesQueuedAndDelayedSelectors) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> gone = nnew<NRecorder>(), kept = nnew<NRecorder>();
    loop->performSelector(call(gone.get(), &NRecorder::a).get(), false);
    loop->performSelectorAfterDelay(call(gone.get(), &NRecorder::b).get(), 0.0);
    loop->performSelector(call(kept.get(), &NRecorder::a).get(), false);
    EXPECT_EQ(gone->retainCount(), 3u);
    loop->cancelPerformSelectorsWithTarget(gone.get());
    EXPECT_EQ(gone->retainCount(), 1u);
    EXPECT_EQ(loop->timerCount(), 0u);
    (void)loop->runForTimeInterval(0.01);  // runs the loop for its work; its answer is not under test
    EXPECT_TRUE(gone->calls().empty());
    EXPECT_EQ(kept->calls(), std::vector<std::string>{"a"});
}

// ---- timers ----

TEST(IOLoop, TimerIdsCountFromZeroPerLoopAndDelayedSelectorsCountAsTimers) {
    NRef<NIOLoop> first = newLoop(), second = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRef<NRunLoop::TimerSelector> selector =
        NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer);
    NRunLoopTimerHandle a = first->scheduleTimer(selector.get(), 60, false, "a");
    NRunLoopTimerHandle b = first->scheduleTimer(selector.get(), 60, true, "b");
    first->performSelectorAfterDelay(call(recorder.get(), &NRecorder::a).get(), 60);
    NRunLoopTimerHandle c = first->scheduleTimer(selector.get(), 60, false, nullptr);
    NRunLoopTimerHandle d = second->scheduleTimer(selector.get(), 60, false, "d");
    EXPECT_EQ(a.id(), 0);
    EXPECT_EQ(b.id(), 1);
    EXPECT_EQ(c.id(), 2);
    EXPECT_EQ(d.id(), 0);
    EXPECT_EQ(a.runLoop(), first.get());
    EXPECT_EQ(first->timerCount(), 4u);
    b.invalidate();
    EXPECT_EQ(first->timerCount(), 3u);
    EXPECT_EQ(b.runLoop(), nullptr);
    EXPECT_EQ(b.id(), -1);
    first->stop();
    second->stop();
}

TEST(IOLoop, OneShotAndRepeatingTimersFireOnTheLoopsThread) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRef<NRunLoop::TimerSelector> plain =
        NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer);
    // The repeating one stops the loop at its third firing.
    NRef<NRunLoop::TimerSelector> repeating = NSelectorWithTarget::selectorWithTarget(
        recorder.get(), +[](NRecorder* r, NRef<NRunLoop> l, int32_t id) {
            r->note("repeat " + std::to_string(id));
            size_t repeats = 0;
            for (const std::string& c : r->calls()) repeats += c.rfind("repeat", 0) == 0;
            if (repeats == 3) l->stop();
        });
    NRunLoopTimerHandle once = loop->scheduleTimer(plain.get(), 0.001, false, "once");
    NRunLoopTimerHandle again = loop->scheduleTimer(repeating.get(), 0.002, true, "again");
    NRunLoopTimerHandle never = loop->scheduleTimer(plain.get(), 0.0, false, "never");
    never.invalidate();                      // before its first firing
    never.invalidate();                      // a second time changes nothing
    EXPECT_EQ(recorder->retainCount(), 1u);  // timers hold their targets only while they fire
    (void)loop->runForTimeInterval(0);       // runs the loop for its work; its answer is not under test
    std::vector<std::string> calls = recorder->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "timer 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "repeat 1"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "timer 2"), 0);
    for (uint32_t id : recorder->threads()) EXPECT_EQ(id, NThread::currentThreadId());
    EXPECT_EQ(recorder->retainCount(), 1u);
}

TEST(IOLoop, ATimerThatRemovesItselfFiresNoMore) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRef<NRunLoop::TimerSelector> selfRemoving = NSelectorWithTarget::selectorWithTarget(
        recorder.get(), +[](NRecorder* r, NRef<NRunLoop> l, int32_t id) {
            r->note("fired");
            l->removeTimer(id);
        });
    NRunLoopTimerHandle handle = loop->scheduleTimer(selfRemoving.get(), 0.0, true, "self");
    // Until it has fired (however slowly the machine runs), then a while longer: it must not again.
    EXPECT_TRUE(waitUntil([&] {
        (void)loop->runForTimeInterval(0.01);
        return !recorder->calls().empty();
    }));
    (void)loop->runForTimeInterval(0.05);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(recorder->calls(), std::vector<std::string>{"fired"});
    EXPECT_EQ(loop->timerCount(), 0u);
}

TEST(IOLoop, ARepeatingTimerWithANegativeIntervalFiresOncePerPass) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRunLoopTimerHandle handle = loop->scheduleTimer(
        NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer).get(), -1.0, true, "neg");
    (void)loop->runForTimeInterval(0.02);  // returns: the timer is never due twice in one walk
    EXPECT_GE(recorder->count(), 1u);
    EXPECT_EQ(loop->timerCount(), 1u);
}

TEST(IOLoop, RemovingAnUnknownTimerIsLogged) {
    LogCapture log;
    NRef<NIOLoop> loop = newLoop();
    loop->removeTimer(7);
    loop->removeTimer(-1);
    EXPECT_TRUE(log.contains("[NIOLoop         ] timer entry 7 not found"));
    EXPECT_TRUE(log.contains("[NIOLoop         ] timer entry -1 not found"));
}

TEST(IOLoop, HandlesInvalidateWhenMovedOverAndWhenTheyEnd) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRef<NRunLoop::TimerSelector> selector =
        NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer);
    NRunLoopTimerHandle empty;
    empty.invalidate();  // nothing to do
    empty.invalidateAndRelease();
    EXPECT_FALSE(empty.isValid());
    uint32_t base = loop->retainCount();
    {
        NRunLoopTimerHandle a = loop->scheduleTimer(selector.get(), 60, false, "a");
        EXPECT_EQ(loop->retainCount(), base + 1);                 // the handle holds the loop
        a = loop->scheduleTimer(selector.get(), 60, false, "b");  // "a" goes first
        EXPECT_EQ(loop->timerCount(), 1u);
        EXPECT_EQ(a.id(), 1);
        NRunLoopSourceHandle moved(std::move(a));
        EXPECT_FALSE(a.isValid());
        EXPECT_EQ(moved.id(), 1);
        EXPECT_EQ(loop->timerCount(), 1u);
    }
    EXPECT_EQ(loop->timerCount(), 0u);  // the end of its handle removed it
    EXPECT_EQ(loop->retainCount(), base);
}

// ---- sources ----

TEST(IOLoop, ANativeSourceIsHandledWhenReadableOnTheLoopsThread) {
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    NRef<NIOLoop> loop = newLoop();
    NRef<NDescriptorSource> source = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.read));
    NRef<NSourceHandler> handler = nnew<NSourceHandler>();
    handler->drain = pipe.read;
    EXPECT_EQ(loop->addSource(source.get(), handlerFor(handler.get()).get(), kNRunLoopEventRead, "pipe"),
              NResultOK);
    EXPECT_EQ(loop->addSource(source.get(), handlerFor(handler.get()).get(), 0, "again"),
              NResultOK);  // same kind: no change
    EXPECT_EQ(loop->sourceCount(), 1u);
    std::thread writer([&] { pipe.put("x"); });
    (void)loop->runForTimeInterval(0);  // until the handler stops it
    writer.join();
    ASSERT_EQ(handler->events.size(), 1u);
    EXPECT_EQ(handler->events[0], kNRunLoopSourceRead);
    EXPECT_EQ(handler->sources[0], source.get());
    EXPECT_EQ(handler->threadIds[0], NThread::currentThreadId());
}

TEST(IOLoop, ReadAndWriteRegistrationsOfOneSourceAreSeparate) {
    Pipe pipe;
    NRef<NIOLoop> loop = newLoop();
    NRef<NDescriptorSource> writeEnd = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.write));
    NRef<NSourceHandler> writes = nnew<NSourceHandler>(), reads = nnew<NSourceHandler>();
    writes->stopAfter = 0;
    writes->removeOnEvent = true;  // once is enough
    writes->removeKind = kNRunLoopEventWrite;
    reads->stopAfter = 0;
    EXPECT_EQ(loop->addSource(writeEnd.get(), handlerFor(writes.get()).get(), kNRunLoopEventWrite, "w"),
              NResultOK);
    EXPECT_EQ(loop->addSource(writeEnd.get(), handlerFor(reads.get()).get(), kNRunLoopEventRead, "r"),
              NResultOK);
    EXPECT_EQ(loop->sourceCount(), 2u);
    (void)loop->runForTimeInterval(0.02);  // runs the loop for its work; its answer is not under test
    EXPECT_EQ(writes->events, std::vector<int32_t>{kNRunLoopSourceWrite});  // the write end is writable
    EXPECT_TRUE(reads->events.empty());                                     // and never readable
    EXPECT_EQ(loop->sourceCount(), 1u);
    EXPECT_EQ(loop->removeSource(writeEnd.get(), kNRunLoopEventRead), NResultOK);
    EXPECT_EQ(loop->removeSource(writeEnd.get(), kNRunLoopEventRead),
              NResultFail);  // not registered any more
    EXPECT_EQ(writeEnd->retainCount(), 1u);
}

TEST(IOLoop, APolledSourceIsAskedEveryPass) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NCountdownSource> source = NRef<NCountdownSource>::adoptNew(new NCountdownSource(3));
    NRef<NSourceHandler> handler = nnew<NSourceHandler>();
    NRunLoopSourceHandle handle =
        loop->scheduleSource(source.get(), handlerFor(handler.get()).get(), kNRunLoopEventWrite, "poll");
    EXPECT_TRUE(handle.isValid());
    EXPECT_EQ(handle.sourceId(), 0);
    (void)loop->runForTimeInterval(0);  // stopped by the handler
    EXPECT_EQ(source->polls, 3);
    EXPECT_EQ(source->lastInterest, kNRunLoopSourceWrite);
    EXPECT_EQ(handler->events, std::vector<int32_t>{kNRunLoopSourceWrite});
    handle.invalidate();
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_EQ(source->retainCount(), 1u);
}

TEST(IOLoop, SourcesThatCannotBeWatchedAndNullSourcesAreRefused) {
    LogCapture log;
    NRef<NIOLoop> loop = newLoop();
    NRef<NSourceHandler> handler = nnew<NSourceHandler>();
    NRef<NObject> plain = nnew<NObject>();
    EXPECT_EQ(loop->addSource(plain.get(), handlerFor(handler.get()).get(), kNRunLoopEventRead, "plain"),
              NResultInvalidArguments);
    EXPECT_FALSE(
        loop->scheduleSource(plain.get(), handlerFor(handler.get()).get(), kNRunLoopEventRead, "plain")
            .isValid());
    EXPECT_EQ(loop->removeSource(nullptr, kNRunLoopEventRead), NResultFail);
    EXPECT_TRUE(log.contains("[NIOLoop         ] trying to remove null source!"));
    EXPECT_EQ(loop->sourceCount(), 0u);
    EXPECT_EQ(plain->retainCount(), 1u);
    loop->stop();
    Pipe pipe;
    NRef<NDescriptorSource> source = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.read));
    EXPECT_EQ(loop->addSource(source.get(), handlerFor(handler.get()).get(), kNRunLoopEventRead, "late"),
              NResultFail);
    EXPECT_EQ(source->retainCount(), 1u);
}

TEST(IOLoop, DebugDumpListsWhatIsRegistered) {
    LogCapture log;
    NRef<NIOLoop> loop = newLoop();
    NRef<NRecorder> recorder = nnew<NRecorder>();
    NRunLoopTimerHandle timer = loop->scheduleTimer(
        NSelectorBase::selectorWithMethod(recorder.get(), &NRecorder::timer).get(), 60, true, "beat");
    Pipe pipe;
    NRef<NDescriptorSource> source = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.read));
    NRef<NSourceHandler> handler = nnew<NSourceHandler>();
    EXPECT_EQ(loop->addSource(source.get(), handlerFor(handler.get()).get(), kNRunLoopEventRead, "pipe"),
              NResultOK);
    loop->debugDump();
    EXPECT_TRUE(log.mentions("0 queued, 1 timers, 1 sources, 0 resolutions."));
    EXPECT_TRUE(log.mentions("timer 0 [beat] due in"));
    EXPECT_TRUE(log.mentions("[pipe]"));
    loop->stop();
}

// ---- pollers ----

// A poller that reports nothing and records the waits it is asked for; optionally failing, optionally
// wakeable, optionally stopping its loop after a number of waits. Its waits return at once.
class NScriptedPoller : public NSocketPoll {
public:
    NScriptedPoller(bool wakeable, NResult answer) : wakeable_(wakeable), answer_(answer) {}
    const char* className() override { return "NScriptedPoller"; }
    bool canHandleSource(MObject* source) override { return false; }
    NResult addSource(MRunLoopSource*, int32_t) override { return NResultOK; }
    NResult setSourceFlags(MRunLoopSource*, int32_t) override { return NResultOK; }
    NResult removeSource(MRunLoopSource*) override { return NResultFail; }
    NResult poll(NSocketPollEvent*, uint64_t, uint64_t* count, int64_t timeout) override {
        if (count) *count = 0;
        NRunLoop* stopping = nullptr;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            timeouts_.push_back(timeout);
            if (timeouts_.size() == stopAfter_) stopping = stopLoop_;
        }
        if (stopping) {
            stopping->stop();
            return answer_;
        }
        if (timeout > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(timeout, 1000)));
        return answer_;
    }
    // The loop (which outlives its runs) is stopped from within the wait with this number.
    void stopAfter(NRunLoop* loop, size_t waits) {
        std::lock_guard<std::mutex> guard(mutex_);
        stopLoop_ = loop;
        stopAfter_ = waits;
    }
    bool canWakeUp() override { return wakeable_ ? true : NSocketPoll::canWakeUp(); }
    std::vector<int64_t> timeouts() {
        std::lock_guard<std::mutex> guard(mutex_);
        return timeouts_;
    }

private:
    bool wakeable_;
    NResult answer_;
    std::mutex mutex_;
    std::vector<int64_t> timeouts_;
    NRunLoop* stopLoop_ = nullptr;
    size_t stopAfter_ = 0;
};

TEST(SocketPoll, TheBaseAnswersOfOperationsAPollerDoesNotSupply) {
    NRef<NScriptedPoller> poller =
        NRef<NScriptedPoller>::adoptNew(new NScriptedPoller(false, NResultSocketEmpty));
    NSocketPoll* base = poller.get();
    EXPECT_FALSE(base->canWakeUp());
    base->wakeUp();  // does nothing
    EXPECT_FALSE(base->notImplementedQuery());
    EXPECT_EQ(base->notImplementedOperation1(), NResultNotImplemented);
    EXPECT_EQ(base->notImplementedOperation2(), NResultNotImplemented);
    EXPECT_EQ(ncast<NSocketPoll>(base), base);
    NRef<NSocketPoll> made = NSocketPoll::create();
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->className(), "NSocketPollPosix");
}

TEST(SocketPoll, ALoopOverAPollerThatCannotWakeWaitsAtMostTenMilliseconds) {
    struct Case {
        bool wakeable;
        bool shortWaitsOnly;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        NRef<NScriptedPoller> poller =
            NRef<NScriptedPoller>::adoptNew(new NScriptedPoller(c.wakeable, NResultSocketEmpty));
        NRef<NIOLoop> loop = NRef<NIOLoop>::adoptNew(new NIOLoop(poller.get()));
        // A long limit, so that the loop's second wait is bounded by the poller's kind alone however
        // late the thread gets there; the third wait ends the run.
        poller->stopAfter(loop.get(), 3);
        (void)loop->runForTimeInterval(60.0);  // runs the loop for its work; its answer is not under test
        std::vector<int64_t> waits = poller->timeouts();
        ASSERT_EQ(waits.size(), 3u);
        EXPECT_EQ(waits[0], 0);  // the first pass only looks
        int64_t longest = *std::max_element(waits.begin(), waits.end());
        if (c.shortWaitsOnly)
            EXPECT_LE(longest, 10000);
        else
            EXPECT_GT(longest, 10000);  // an idle loop may sleep up to its limit
    }
}

TEST(SocketPoll, AFailingWaitEndsTheRunAndIsLogged) {
    LogCapture log;
    NRef<NScriptedPoller> poller = NRef<NScriptedPoller>::adoptNew(new NScriptedPoller(true, NResultFail));
    NRef<NIOLoop> loop = NRef<NIOLoop>::adoptNew(new NIOLoop(poller.get()));
    EXPECT_EQ(loop->runForTimeInterval(0), NResultFail);
    EXPECT_TRUE(log.contains("[NIOLoop         ] poll NScriptedPoller failed!"));
    EXPECT_EQ(poller->timeouts().size(), 1u);
}

TEST(SocketPollPosix, ReportsReadinessOfItsDescriptors) {
    Pipe pipe;
    NRef<NSocketPollPosix> poller = NRef<NSocketPollPosix>::adoptNew(new NSocketPollPosix());
    NRef<NDescriptorSource> readEnd = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.read)),
                            writeEnd = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.write));
    MRunLoopSource* r = readEnd.get();
    MRunLoopSource* w = writeEnd.get();
    EXPECT_TRUE(poller->canHandleSource(readEnd.get()));
    EXPECT_FALSE(poller->canHandleSource(NRef<NObject>(nnew<NObject>()).get()));
    NSocketPollEvent events[4];
    uint64_t count = 99;
    EXPECT_EQ(poller->poll(events, 4, &count, 0), NResultSocketEmpty);  // nothing registered
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(poller->addSource(r, kNRunLoopSourceRead), NResultOK);
    EXPECT_EQ(poller->addSource(w, kNRunLoopSourceRead | kNRunLoopSourceWrite), NResultOK);
    EXPECT_EQ(poller->sourceCount(), 2u);
    // Only the write end is ready, for writing.
    ASSERT_EQ(poller->poll(events, 4, &count, 0), NResultOK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(events[0].source, w);
    EXPECT_EQ(events[0].flags, kNRunLoopSourceWrite);
    pipe.put("data");
    ASSERT_EQ(poller->poll(events, 4, &count, 0), NResultOK);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(poller->poll(events, 1, &count, 0), NResultOK);  // the capacity limits the events
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(events[0].source, r);
    EXPECT_EQ(events[0].flags, kNRunLoopSourceRead);
    // Flags without read and write remove the source; an unknown source answers -1 on removal.
    EXPECT_EQ(poller->setSourceFlags(w, 0), NResultOK);
    EXPECT_EQ(poller->sourceCount(), 1u);
    EXPECT_EQ(poller->setSourceFlags(w, kNRunLoopSourceRead), NResultOK);  // not registered: still 0
    EXPECT_EQ(poller->removeSource(w), NResultFail);
    EXPECT_EQ(poller->removeSource(r), NResultOK);
    EXPECT_EQ(readEnd->retainCount(), 1u);
    EXPECT_EQ(writeEnd->retainCount(), 1u);
}

TEST(SocketPollPosix, HangUpIsReadableAndABadDescriptorIsAnError) {
    NRef<NSocketPollPosix> poller = NRef<NSocketPollPosix>::adoptNew(new NSocketPollPosix());
    NSocketPollEvent events[2];
    uint64_t count = 0;
    {
        Pipe pipe;
        close(pipe.write);
        pipe.write = -1;
        NRef<NDescriptorSource> readEnd = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(pipe.read));
        EXPECT_EQ(poller->addSource(readEnd.get(), kNRunLoopSourceRead), NResultOK);
        ASSERT_EQ(poller->poll(events, 2, &count, 0), NResultOK);
        EXPECT_EQ(events[0].flags, kNRunLoopSourceRead);  // reading finds the end
        EXPECT_EQ(poller->removeSource(readEnd.get()), NResultOK);
    }
    // A descriptor number far beyond any open one.
    NRef<NDescriptorSource> bad = NRef<NDescriptorSource>::adoptNew(new NDescriptorSource(1 << 20));
    EXPECT_EQ(poller->addSource(bad.get(), kNRunLoopSourceWrite), NResultOK);
    ASSERT_EQ(poller->poll(events, 2, &count, 0), NResultOK);
    EXPECT_EQ(events[0].flags, kNRunLoopSourceWrite | kNRunLoopSourceError);
    EXPECT_EQ(poller->removeSource(bad.get()), NResultOK);
}

TEST(SocketPollPosix, AWakeUpEndsAWaitingPoll) {
    NRef<NSocketPollPosix> poller = NRef<NSocketPollPosix>::adoptNew(new NSocketPollPosix());
    ASSERT_TRUE(poller->canWakeUp());
    std::atomic<bool> returned{false};
    NResult result = NResultOK;
    std::thread waiter([&] {
        NSocketPollEvent events[1];
        result = poller->poll(events, 1, nullptr, 60000000);  // a minute
        returned = true;
    });
    NThread::sleepForTimeInterval(0.02);
    poller->wakeUp();
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }, 20.0));
    waiter.join();
    EXPECT_EQ(result, NResultSocketEmpty);
}

// ---- the sockets' process set-up ----

TEST(WinSockStartup, ABrokenPipeIsAnErrorNotTheEndOfTheProcess) {
    // Start-up ran the step in this program: SIGPIPE is ignored.
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
    Pipe pipe;
    close(pipe.read);
    pipe.read = -1;
    errno = 0;
    EXPECT_EQ(::write(pipe.write, "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
}

// ---- host names ----

class NResolveRecorder : public NObject {
public:
    void onResolved(int64_t id, NRef<NString> host, NRef<NArray> addresses) {
        std::lock_guard<std::mutex> guard(mutex);
        ids.push_back(id);
        hosts.push_back(host->UTF8String());
        std::vector<std::string> texts;
        for (uint64_t i = 0; i < addresses->count(); ++i) {
            NString* text = ncast<NString>(addresses->objectAtIndexNoRetain(i));
            texts.push_back(text ? text->UTF8String() : "?");
        }
        results.push_back(texts);
        threadIds.push_back(NThread::currentThreadId());
    }
    std::mutex mutex;
    std::vector<int64_t> ids;
    std::vector<std::string> hosts;
    std::vector<std::vector<std::string>> results;
    std::vector<uint32_t> threadIds;
};

TEST(IOLoop, HostNamesAreResolvedAwayFromTheLoopAndDeliveredOnIt) {
    NRef<NIOLoop> loop = newLoop();
    NRef<NResolveRecorder> recorder = nnew<NResolveRecorder>();
    NRef<NRunLoop::ResolveHandler> handler =
        NSelectorBase::selectorWithMethod(recorder.get(), &NResolveRecorder::onResolved);
    // Numeric texts and an empty name: nothing goes to the network.
    int64_t v4 = loop->resolveHost(NSTR("127.0.0.1"), handler.get(), "v4");
    int64_t cancelled = loop->resolveHost(NSTR("::1"), handler.get(), "cancelled");
    int64_t empty = loop->resolveHost(NSTR(""), handler.get(), "empty");
    EXPECT_EQ(v4, 0);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(empty, 2);
    loop->cancelResolve(cancelled);
    loop->cancelResolve(99);  // unknown: ignored
    auto delivered = [&] {
        std::lock_guard<std::mutex> guard(recorder->mutex);
        return recorder->ids.size() >= 2;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Runs the loop for its work; its answer is not under test.
    while (!delivered() && std::chrono::steady_clock::now() < deadline) (void)loop->runForTimeInterval(0.01);
    (void)loop->runForTimeInterval(0.05);  // a cancelled one would arrive meanwhile
    std::lock_guard<std::mutex> guard(recorder->mutex);
    ASSERT_EQ(recorder->ids.size(), 2u);
    for (size_t i = 0; i < recorder->ids.size(); ++i) {
        EXPECT_EQ(recorder->threadIds[i], NThread::currentThreadId());
        if (recorder->ids[i] == v4) {
            EXPECT_EQ(recorder->hosts[i], "127.0.0.1");
            EXPECT_EQ(recorder->results[i], std::vector<std::string>{"127.0.0.1"});
        } else {
            EXPECT_EQ(recorder->ids[i], empty);
            EXPECT_TRUE(recorder->results[i].empty());
        }
    }
    EXPECT_EQ(recorder->retainCount(), 1u);
}

}  // namespace
