// What the renderer holder's tests share: a view of their own over the layer holder (QDGLLayerHolder) and
// the factory that makes it, a log of the holder's events with the threads they ran on, a session thread,
// and the pixel fixture whose scene changes travel as transactions (applied on the GUI thread's pass).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RendererTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NSelector.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/thread/NThread.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "renderer/QDGLRendererHolder.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLLayerHolder.h"

namespace holdertest {

// The GUI thread's run loop for the test: the bridge's filter on the program's application object while
// it lives (this program's application comes from the display environment, which installs none). Posts
// still queued when it goes reach no filter and are dropped with their targets.
class GUIBridge {
public:
    GUIBridge() : filter_(std::make_unique<QtEventFilter>()) {
        QCoreApplication::instance()->installEventFilter(filter_.get());
    }
    ~GUIBridge() { QCoreApplication::instance()->removeEventFilter(filter_.get()); }
    GUIBridge(const GUIBridge&) = delete;
    GUIBridge& operator=(const GUIBridge&) = delete;

private:
    std::unique_ptr<QtEventFilter> filter_;
};

// A view over one layer holder. With a render manager, the layer holder is in that manager's scene and
// the render device is the manager's context.
class TestRenderer : public NObject, public MQDPWindowedRenderer {
    N_OBJECT(TestRenderer)
public:
    explicit TestRenderer(NGLRenderManager* manager)
        : manager_(manager), holder_(nnew<QDGLLayerHolder>()), madeOn_(NThread::currentThreadId()) {
        if (manager) holder_->initWithRenderManager(manager);
    }
    void* cast(const char* token) override {
        N_CAST_AS(TestRenderer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPWindowedRenderer)
        N_CAST_AS(MQDPRenderer)
        return nullptr;
    }

    bool isSingleView() override { return true; }
    void setSingleView(bool) override {}
    NResult prepare() override { return renderDevice() ? NResultOK : NResultFail; }
    NRef<NObject> renderDevice() override {
        NRef<NGLStateManager> state = manager_ ? manager_->stateManager() : nullptr;
        return state ? NRef<NObject>(state->context()) : nullptr;
    }
    void addLayer(NObject* layer) override {
        if (QDGLLayer* shown = ncast<QDGLLayer>(layer)) holder_->addLayer(shown);
    }
    void removeLayer(NObject* layer) override {
        if (QDGLLayer* shown = ncast<QDGLLayer>(layer)) holder_->removeLayer(shown);
    }
    void removeAllLayers() override { holder_->removeAllLayers(); }
    NRef<NArray> layers() override { return holder_->layers(); }
    NIntRect contentRect() override { return holder_->contentRect(); }
    void setContentRect(NIntRect rect) override {
        holder_->setContentRect(rect);
        ++contentRectsSet_;
    }
    NRect desktopRect() override {
        NIntRect r = contentRect();
        return NRect{{double(r.origin.x), double(r.origin.y)}, {double(r.size.width), double(r.size.height)}};
    }
    NIntRect frameBufferRect() override { return contentRect(); }
    void setFrameBufferRect(NIntRect rect) override { setContentRect(rect); }
    void setAlphaMode(int32_t mode) override { holder_->setAlphaMode(mode != 0); }
    void setFixedInteraction(bool fixed) override { fixed_ = fixed; }
    bool hasContent() override { return holder_->hasContent(); }

    QDGLLayerHolder* layerHolder() const { return holder_.get(); }
    uint32_t madeOn() const { return madeOn_; }
    int contentRectsSet() const { return contentRectsSet_; }

protected:
    ~TestRenderer() override = default;

private:
    NGLRenderManager* manager_;  // borrowed: the fixture's, which outlives the test's holders
    NRef<QDGLLayerHolder> holder_;
    uint32_t madeOn_;
    int contentRectsSet_ = 0;
    bool fixed_ = false;
};

class TestFactory : public NObject, public QDGLRendererFactory {
    N_OBJECT(TestFactory)
public:
    explicit TestFactory(NGLRenderManager* manager = nullptr) : manager_(manager) {}
    void* cast(const char* token) override {
        N_CAST_AS(TestFactory)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDGLRendererFactory)
        return nullptr;
    }
    NRef<NObject> newRenderer() override {
        ++asked;
        if (failing) return nullptr;
        return NRef<NObject>(nnew<TestRenderer>(manager_).get());
    }

    std::atomic<int> asked{0};
    std::atomic<bool> failing{false};

private:
    NGLRenderManager* manager_;
};

// A rectangle as four numbers, for comparisons and messages.
inline std::array<int64_t, 4> box(NIntRect r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

inline TestRenderer* testRenderer(NObject* renderer) {
    return ncast<TestRenderer>(renderer);
}

// What the holder's listeners saw, with the threads they ran on.
class EventLog : public NObject {
    N_OBJECT(EventLog)
public:
    void note(const std::string& what, MQDPWindowedRenderer* renderer) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(what);
        threads_.push_back(NThread::currentThreadId());
        renderers_.push_back(NRef<NObject>(renderer ? renderer->self() : nullptr));
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    std::vector<uint32_t> threads() {
        std::lock_guard<std::mutex> guard(mutex_);
        return threads_;
    }
    // Kept alive by the log.
    std::vector<NObject*> renderers() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<NObject*> seen;
        for (const NRef<NObject>& r : renderers_) seen.push_back(r.get());
        return seen;
    }
    size_t count() { return events().size(); }

    void listenTo(QDGLRendererHolder* holder) {
        holder->addRendererCreatedListener(
            NSelectorBase::selectorWithFunction(
                this, +[](EventLog* log, NRef<MQDPWindowedRenderer> r) { log->note("created", r.get()); })
                .get());
        holder->addLayerAddedListener(NSelectorBase::selectorWithFunction(
                                          this, +[](EventLog* log) { log->note("layer", nullptr); })
                                          .get());
        holder->addRendererRemovedListener(
            NSelectorBase::selectorWithFunction(
                this, +[](EventLog* log, NRef<MQDPWindowedRenderer> r) { log->note("removed", r.get()); })
                .get());
    }

protected:
    ~EventLog() override = default;

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<uint32_t> threads_;
    std::vector<NRef<NObject>> renderers_;
};

// Runs the work on a thread of its own (as a session's thread) and waits for its end.
class SessionThread : public NObject {
    N_OBJECT(SessionThread)
public:
    static void run(const char* name, std::function<void()> work) {
        NRef<SessionThread> box = nnew<SessionThread>();
        box->work_ = std::move(work);
        NRef<NVoidSelector> body = NSelectorWithTarget::initWithFunctionAndArguments(
            box.get(), +[](SessionThread* b) { b->work_(); });
        NRef<NThread> thread = NThread::threadWithSelector(body.get(), name, false);
        thread->start();
        thread->join();
    }

protected:
    ~SessionThread() override = default;

private:
    std::function<void()> work_;
};

// Changes from other threads travel as the manager's transactions and apply on the GUI thread's pass.
class HolderViewPixels : public rendertest::Pixels {
protected:
    void SetUp() override {
        Pixels::SetUp();
        if (HasFatalFailure()) return;
        manager->setDeferredUpdatePoster(&ngltest::HandPoster::post, &poster);
        manager->setTransactionsEnabled(true);
    }
    void TearDown() override {
        Pixels::TearDown();
        poster.drop();
    }
    // The view's layer holder in the scene (the viewer's part, on the GUI thread), the session's changes
    // applied, the layers brought up to date and a frame drawn: the view's pixels.
    std::vector<uint8_t> showAndDraw(TestRenderer* view) {
        tree->addChild(view->layerHolder());
        poster.runAll();
        (void)frame();  // the session's changes apply: the layers get their sprites
        {
            NLockGuard hold(manager->lock());
            uint32_t flags = 0;
            if (view->layerHolder()->needsUpdate()) view->layerHolder()->updateLayers(&flags);
        }
        manager->performDeferredUpdates();
        poster.runAll();
        return frame();
    }

    ngltest::HandPoster poster;
    GUIBridge bridge;
};

}  // namespace holdertest
