// The NGL property core. Beside each row of ours, Qt's QVariantAnimation does the same work in the
// same process: N animated values (1k and 10k) stepped by hand one frame at a time (setCurrentTime,
// no event loop), each frame interpolating every value on the same curve (uniform, and the overshoot
// Bézier with control values 0.058 and 1.09) and handing it to its object. Compare items per second.
//
// Then recording and reading back property changes from a worker thread (plain, and inside an
// explicit transaction), measured on the worker; the render pass drains the tables between batches,
// outside the measured time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEasingCurve>
#include <QPointF>
#include <QVariantAnimation>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/NStartup.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStartup.h"
#include "ngl/scene/NGLObject.h"

namespace {

// ---- ours ----

class HandClock : public NGLFrameClock {
public:
    double now() override { return now_; }
    double now_ = 100.0;
};

// Deferred updates are run by hand: the poster keeps the last one.
struct Poster {
    NRef<NVoidSelector> pending;
    static void post(NVoidSelector* selector, void* context) {
        static_cast<Poster*>(context)->pending = NRef<NVoidSelector>(selector);
    }
    void run() {
        NRef<NVoidSelector> selector = std::move(pending);
        if (selector) selector->perform();
    }
};

// The object an animated property is applied to: it keeps the applied value.
class Animated : public NGLObject {
public:
    bool setValueForKey(NObject* value, int32_t key) override {
        if (key == 1) value_ = NRef<NObject>(value);
        return true;
    }
    NRef<NObject> valueForKey(int32_t key) override { return key == 1 ? value_ : nullptr; }
    NRef<NObject> value_;
};

struct OurScene {
    NRef<NGLRenderManager> manager = nnew<NGLRenderManager>();
    NRef<HandClock> clock = nadoptNew(new HandClock);
    Poster poster;
    std::vector<NRef<Animated>> objects;

    OurScene(int count, const NGLTimingFunction& curve) {
        manager->setFrameClock(clock.get());
        manager->setDeferredUpdatePoster(&Poster::post, &poster);
        NRef<NNumber> from = NNumber::numberWithFloat(0), to = NNumber::numberWithFloat(100);
        for (int i = 0; i < count; ++i) {
            objects.push_back(nnew<Animated>());
            objects.back()->initWithRenderManager(manager.get());
            // Long enough never to end while measured.
            manager->animateValueForKeyWithTiming(objects.back().get(), from.get(), to.get(), 1, 1e6f, 0,
                                                  false, false, curve);
        }
        poster.run();
        manager->renderFrame();
    }
    ~OurScene() { manager->shutdown(); }
};

void oursAnimated(benchmark::State& state, int curveMode) {
    const int count = static_cast<int>(state.range(0));
    OurScene scene(count, curveMode == 3 ? NGLTimingFunction::overshoot() : NGLTimingFunction());
    for (auto _ : state) {
        scene.clock->now_ += 1.0 / 60;
        benchmark::DoNotOptimize(scene.manager->renderFrame());
    }
    NNumber* last = ncast<NNumber>(scene.objects.back()->value_.get());
    if (!last || !(last->floatValue() > 0)) state.SkipWithError("nothing applied");
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- Qt ----

class QtAnimated : public QVariantAnimation {
public:
    QVariant applied;

protected:
    void updateCurrentValue(const QVariant& value) override { applied = value; }
};

QEasingCurve qtCurve(int curveMode) {
    if (curveMode != 3) return QEasingCurve(QEasingCurve::Linear);
    // Our overshoot as a function of time: the Bézier's x control points at thirds make x(s) = s.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(1.0 / 3, 0.058), QPointF(2.0 / 3, 1.09), QPointF(1, 1));
    return curve;
}

void qtAnimated(benchmark::State& state, int curveMode) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<QtAnimated>> animations;
    QEasingCurve curve = qtCurve(curveMode);
    for (int i = 0; i < count; ++i) {
        animations.push_back(std::make_unique<QtAnimated>());
        animations.back()->setStartValue(0.0f);
        animations.back()->setEndValue(100.0f);
        animations.back()->setDuration(1000000000);
        animations.back()->setEasingCurve(curve);
    }
    int ms = 0;
    for (auto _ : state) {
        ms += 16;
        for (auto& animation : animations) animation->setCurrentTime(ms);
        benchmark::ClobberMemory();
    }
    if (!(animations.back()->applied.toFloat() > 0)) state.SkipWithError("nothing applied");
    state.SetItemsProcessed(state.iterations() * count);
}

// Check once that both sides compute the same values (the overshoot's peak included).
void checkSameValues() {
    QtAnimated qt;
    qt.setStartValue(0.0f);
    qt.setEndValue(100.0f);
    qt.setDuration(1000);
    qt.setEasingCurve(qtCurve(3));
    NGLTimingFunction overshoot = NGLTimingFunction::overshoot();
    double worst = 0;
    for (int ms = 0; ms <= 1000; ms += 10) {
        qt.setCurrentTime(ms);
        double ours = overshoot.evaluate(0, 100, ms / 1000.0f);
        double theirs = qt.applied.toDouble();
        worst = std::max(worst, std::abs(ours - theirs));
    }
    fprintf(stderr, "overshoot curve, ours against Qt's, largest difference over 0..100: %f\n", worst);
}

// ---- set and read from a worker ----

// A worker NThread that runs batches handed to it and reports the time each took.
class BatchWorker {
public:
    explicit BatchWorker(std::function<void()> batch) : batch_(std::move(batch)) {
        holder_ = nnew<NObject>();
        NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
            holder_.get(), +[](NObject*, BatchWorker* self) { self->loop(); }, this);
        thread_ = NThread::threadWithSelector(body.get(), "BenchWorker", false);
        thread_->start();
    }
    ~BatchWorker() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_->join();
    }
    double runBatch() {
        std::unique_lock<std::mutex> hold(mutex_);
        ++requested_;
        wake_.notify_all();
        wake_.wait(hold, [&] { return done_ == requested_; });
        return seconds_;
    }

private:
    void loop() {
        for (;;) {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [&] { return stop_ || requested_ > done_; });
            if (stop_) return;
            hold.unlock();
            auto start = std::chrono::steady_clock::now();
            batch_();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            hold.lock();
            seconds_ = seconds;
            ++done_;
            wake_.notify_all();
        }
    }
    std::function<void()> batch_;
    NRef<NObject> holder_;
    NRef<NThread> thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int64_t requested_ = 0, done_ = 0;
    double seconds_ = 0;
    bool stop_ = false;
};

void setAndReadFromAWorker(benchmark::State& state, bool inTransaction) {
    constexpr int kObjects = 64;
    constexpr int kBatch = 4096;
    OurScene scene(0, NGLTimingFunction());
    for (int i = 0; i < kObjects; ++i) {
        scene.objects.push_back(nnew<Animated>());
        scene.objects.back()->initWithRenderManager(scene.manager.get());
    }
    NRef<NNumber> value = NNumber::numberWithFloat(5);
    bool misread = false;
    BatchWorker worker([&] {
        if (inTransaction) scene.manager->beginTransaction(false);
        for (int i = 0; i < kBatch; ++i) {
            NGLObject* object = scene.objects[i % kObjects].get();
            scene.manager->setValueForKey(object, value.get(), 1 + (i % 7));
            NRef<NNumber> read = scene.manager->valueForKey<NNumber>(object, 1 + (i % 7));
            if (read.get() != value.get()) misread = true;
        }
        if (inTransaction) scene.manager->commitTransaction(false);
    });
    for (auto _ : state) {
        state.SetIterationTime(worker.runBatch());
        // The render pass drains the tables between batches.
        scene.poster.run();
        scene.manager->renderFrame();
    }
    if (misread) state.SkipWithError("a read did not answer the value just set");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK_CAPTURE(qtAnimated, uniform, 0)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(oursAnimated, uniform, 0)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(qtAnimated, overshoot, 3)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(oursAnimated, overshoot, 3)->Arg(1000)->Arg(10000);
BENCHMARK_CAPTURE(setAndReadFromAWorker, plain, false)->UseManualTime();
BENCHMARK_CAPTURE(setAndReadFromAWorker, inTransaction, true)->UseManualTime();

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    nstartup(&nstartupOfferNGL);
    checkSameValues();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nshutdown();
    return 0;
}
