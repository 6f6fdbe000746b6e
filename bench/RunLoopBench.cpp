// Latency of handing work to another thread: from a worker to the GUI thread through the main run
// loop's bridge, against Qt's own queued call, and from one thread to a foundation thread's I/O run
// loop. Each iteration measures one hand-over, from just before the post to the start of the call on
// the other thread (manual time).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/NStartup.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/thread/NIOLoop.h"
#include "foundation/thread/NThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Where the receiving side notes the time of the call.
class NArrival : public NObject {
public:
    void arrive() {
        arrivedAt = Clock::now();
        arrived.store(true, std::memory_order_release);
    }
    Clock::time_point arrivedAt;
    std::atomic<bool> arrived{false};
};

// A worker thread that runs one hand-over each time it is told to.
class Worker {
public:
    explicit Worker(std::function<void()> post) : post_(std::move(post)), thread_([this] { loop(); }) {}
    ~Worker() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            quit_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    void go() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            go_ = true;
        }
        changed_.notify_one();
    }
    Clock::time_point postedAt;

private:
    void loop() {
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            changed_.wait(guard, [this] { return go_ || quit_; });
            if (quit_) return;
            go_ = false;
            postedAt = Clock::now();
            post_();
        }
    }
    std::function<void()> post_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool go_ = false, quit_ = false;
    std::thread thread_;
};

// Runs the GUI thread's event loop until the call arrived, and reports the hand-over's time.
void awaitOnGUIThread(benchmark::State& state, Worker& worker, NArrival* arrival) {
    while (!arrival->arrived.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    arrival->arrived.store(false, std::memory_order_relaxed);
    state.SetIterationTime(std::chrono::duration<double>(arrival->arrivedAt - worker.postedAt).count());
}

void workerToGUIThroughTheBridge(benchmark::State& state) {
    NRef<NArrival> arrival = nnew<NArrival>();
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithMethod(arrival.get(), &NArrival::arrive);
    Worker worker([&] { NRunLoop::performSelector(selector.get(), nullptr, false); });
    for (auto _ : state) {
        worker.go();
        awaitOnGUIThread(state, worker, arrival.get());
    }
}
BENCHMARK(workerToGUIThroughTheBridge)->UseManualTime();

void workerToGUIThroughAQtQueuedCall(benchmark::State& state) {
    NRef<NArrival> arrival = nnew<NArrival>();
    QObject receiver;  // lives on the GUI thread
    NArrival* target = arrival.get();
    Worker worker([&] {
        QMetaObject::invokeMethod(
            &receiver, [target] { target->arrive(); }, Qt::QueuedConnection);
    });
    for (auto _ : state) {
        worker.go();
        awaitOnGUIThread(state, worker, arrival.get());
    }
}
BENCHMARK(workerToGUIThroughAQtQueuedCall)->UseManualTime();

void postToAnIOLoopThread(benchmark::State& state) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NVoidSelector> body = NSelectorBase::selectorWithFunction(
        loop.get(), +[](NRunLoop* l) { (void)l->run(); });
    NRef<NThread> thread = NThread::threadWithSelector(body.get(), "BenchLoop", false);
    thread->setRunLoop(loop.get());
    thread->start();
    NRef<NArrival> arrival = nnew<NArrival>();
    NRef<NVoidSelector> selector = NSelectorBase::selectorWithMethod(arrival.get(), &NArrival::arrive);
    for (auto _ : state) {
        Clock::time_point postedAt = Clock::now();
        loop->performSelector(selector.get(), false);
        while (!arrival->arrived.load(std::memory_order_acquire)) std::this_thread::yield();
        arrival->arrived.store(false, std::memory_order_relaxed);
        state.SetIterationTime(std::chrono::duration<double>(arrival->arrivedAt - postedAt).count());
    }
    thread->cancel();  // stops its loop
    thread->join();
}
BENCHMARK(postToAnIOLoopThread)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    nstartup(&nstartupOfferFoundation);
    {
        QCoreApplication application(argc, argv);
        QtEventFilter filter;
        application.installEventFilter(&filter);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
