// What the NGL tests share: a frame clock moved by hand, a deferred-update poster that keeps what the
// manager posts until the test runs it (the GUI thread's event loop, stepped by hand), an NGL object
// that records what the render pass applies to it, foundation worker threads, a fixture that owns a
// render manager wired to all of them and shuts it down at the end, and one that gives that manager
// the recording back end (NGLFakeBackend.h).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "NGLFakeBackend.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLObject.h"

namespace ngltest {

class ManualClock : public NGLFrameClock {
public:
    double now() override {
        std::lock_guard<std::mutex> hold(mutex_);
        return now_;
    }
    void set(double seconds) {
        std::lock_guard<std::mutex> hold(mutex_);
        now_ = seconds;
    }
    void advance(double seconds) {
        std::lock_guard<std::mutex> hold(mutex_);
        now_ += seconds;
    }

private:
    std::mutex mutex_;
    double now_ = 1000.0;  // an arbitrary origin, as a monotonic clock's is
};

// Keeps posted deferred updates (selector and target retained) until `runAll`.
class HandPoster {
public:
    ~HandPoster() { drop(); }
    static void post(NVoidSelector* selector, void* context) {
        auto* self = static_cast<HandPoster*>(context);
        selector->retainTarget();
        std::lock_guard<std::mutex> hold(self->mutex_);
        self->posted_.push_back(NRef<NVoidSelector>(selector));
        ++self->postCount_;
    }
    // Runs what was posted so far, in order, on the calling thread; answers how many ran.
    int runAll() {
        std::vector<NRef<NVoidSelector>> batch;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            batch.swap(posted_);
        }
        for (auto& selector : batch) {
            selector->perform();
            selector->releaseTarget();
        }
        return static_cast<int>(batch.size());
    }
    int pending() {
        std::lock_guard<std::mutex> hold(mutex_);
        return static_cast<int>(posted_.size());
    }
    int postCount() {
        std::lock_guard<std::mutex> hold(mutex_);
        return postCount_;
    }
    void drop() {
        std::vector<NRef<NVoidSelector>> batch;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            batch.swap(posted_);
        }
        for (auto& selector : batch) selector->releaseTarget();
    }

private:
    std::mutex mutex_;
    std::vector<NRef<NVoidSelector>> posted_;
    int postCount_ = 0;
};

// An NGL object that keeps whatever is applied to it and logs each apply (key, value).
class RecordingObject : public NGLObject {
public:
    struct Apply {
        int32_t key;
        NRef<NObject> value;
    };
    bool setValueForKey(NObject* value, int32_t key) override {
        values_[key] = NRef<NObject>(value);
        applies_.push_back(Apply{key, NRef<NObject>(value)});
        return true;
    }
    NRef<NObject> valueForKey(int32_t key) override {
        auto found = values_.find(key);
        return found == values_.end() ? nullptr : found->second;
    }
    // Applied values, read on the test's main thread (the thread of the render pass).
    const std::vector<Apply>& applies() const { return applies_; }
    void clearApplies() { applies_.clear(); }
    NObject* applied(int32_t key) {
        auto found = values_.find(key);
        return found == values_.end() ? nullptr : found->second.get();
    }
    float appliedFloat(int32_t key) {
        NNumber* number = ncast<NNumber>(applied(key));
        return number ? number->floatValue() : -12345.0f;
    }

private:
    std::map<int32_t, NRef<NObject>> values_;
    std::vector<Apply> applies_;
};

// A foundation thread (so NThread::isMainThread is false on it) running a function once.
class Worker {
public:
    explicit Worker(std::function<void()> body) : body_(std::move(body)) {
        holder_ = nnew<NObject>();
        NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
            holder_.get(), +[](NObject*, std::function<void()>* run) { (*run)(); }, &body_);
        thread_ = NThread::threadWithSelector(selector.get(), "NGLTestWorker", false);
    }
    ~Worker() { join(); }
    void start() { thread_->start(); }
    void join() {
        if (thread_) thread_->join();
    }
    // Runs the body on a worker and waits for it.
    static void run(std::function<void()> body) {
        Worker worker(std::move(body));
        worker.start();
        worker.join();
    }

private:
    std::function<void()> body_;
    NRef<NObject> holder_;
    NRef<NThread> thread_;
};

inline NRef<NNumber> number(float value) {
    return NNumber::numberWithFloat(value);
}

class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        manager = nnew<NGLRenderManager>();
        clock = nadoptNew(new ManualClock);
        manager->setFrameClock(clock.get());
        manager->setDeferredUpdatePoster(&HandPoster::post, &poster);
    }
    void TearDown() override {
        manager->shutdown();
        poster.drop();
    }
    template <class T = RecordingObject>
    NRef<T> makeObject() {
        NRef<T> object = nnew<T>();
        object->initWithRenderManager(manager.get());
        return object;
    }
    // One turn of the GUI thread: the posted deferred update, then a frame.
    bool pass() {
        poster.runAll();
        return manager->renderFrame();
    }
    // A frame `seconds` after the last one (no deferred update).
    bool frameAfter(double seconds) {
        clock->advance(seconds);
        return manager->renderFrame();
    }

    NRef<NGLRenderManager> manager;
    NRef<ManualClock> clock;
    HandPoster poster;
};

// The manager on a Direct3D 11 context whose state manager is the recording fake, made by name
// through a class registry of the test's own; changes applied at once (the test is the render pass).
class FakeBackendFixture : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        registry = NClassRegistry::create();
        registry->registerClass("NGLDirectX11StateManager", &FakeStateManager::createDirectX11);
        NGLContextOptions options;
        options.backend = kNGLBackendDirect3D11;
        context = nnew<NGLContext>(options);
        manager->setContext(context.get(), registry.get());
        fake = NRef<FakeStateManager>(ncast<FakeStateManager>(manager->stateManager().get()));
        ASSERT_TRUE(fake);
        manager->setTransactionsEnabled(false);
    }
    // A texture effect as byte code the fake loads: by default the premultiplied one (type 3) the
    // sprites and bars take, type 2 for straight alpha.
    void registerTextureEffect(int32_t type = 3) {
        NRef<NData> vertex = NData::dataWithBytes("vert", 4), pixel = NData::dataWithBytes("pixl", 4);
        NRef<NMutableDictionary> uniforms = NMutableDictionary::dictionary();
        NRef<NGLEffectTypedByteCode> code =
            NGLEffectTypedByteCode::effectCodeWithShaders(vertex.get(), pixel.get(), uniforms.get());
        NRef<NGLEffect> effect = NGLEffect::effectWithCode(type, code.get());
        manager->shaderRepository()->registerEffect(effect.get());
    }

    NRef<NClassRegistry> registry;
    NRef<NGLContext> context;
    NRef<FakeStateManager> fake;
};

}  // namespace ngltest
