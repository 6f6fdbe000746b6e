#include "renderer/QDGLRendererHolder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NThreadId.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "renderer/layers/QDGLLayer.h"
#include "renderer/layers/QDGLVideoLayer.h"

namespace {

std::mutex gDefaultFactoryMutex;
QDGLRendererFactory* gDefaultFactory = nullptr;  // retained

std::atomic<uint32_t> gGUIThread{0};  // 0: not recorded

// The foundation counts every thread without an NThread as the main thread; a thread a library started
// (a protocol library's callbacks, a decoder's pool) is not the GUI thread, though.
bool qdglOnGUIThread() {
    if (!NThread::isMainThread()) return false;
    const uint32_t gui = gGUIThread.load();
    return gui == 0 || gui == ncurrentThreadId();
}

int64_t qdglBounded(int64_t value, int64_t low, int64_t high) {
    return std::min(std::max(value, low), high);
}

}  // namespace

NIntRect qdglBoundedRect(NIntRect rect) {
    constexpr int64_t kMax = kQDGLRendererHolderMaxExtent;
    return NIntRect{{qdglBounded(rect.origin.x, -kMax, kMax), qdglBounded(rect.origin.y, -kMax, kMax)},
                    {qdglBounded(rect.size.width, 0, kMax), qdglBounded(rect.size.height, 0, kMax)}};
}

// ---- events ----

struct QDGLRendererHolder::Event {
    enum Kind { kCreated, kLayerAdded, kRemoved } kind;
    NRef<MQDPWindowedRenderer> renderer;
};

// Records the events of one operation under the holder's lock (with a copy of the lists taken then) and
// delivers them when it goes, after the operation's lock guard is gone: declare it before the guard.
class QDGLRendererHolder::Announcer {
public:
    explicit Announcer(QDGLRendererHolder& holder) : holder_(holder) {}
    ~Announcer() { deliver(); }
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // Under the holder's lock.
    void note(Event::Kind kind, MQDPWindowedRenderer* renderer) {
        if (!copied_) {
            created_ = holder_.rendererCreated_;
            added_ = holder_.layerAdded_;
            removed_ = holder_.rendererRemoved_;
            changed_ = holder_.renderersChanged_;
            copied_ = true;
        }
        events_.push_back(Event{kind, NRef<MQDPWindowedRenderer>(renderer)});
    }

private:
    void deliver() {
        const bool now = qdglOnGUIThread();
        auto performAll = [now](LayerListeners& list) {
            for (uint64_t i = 0; i < list.count(); ++i) {
                NRef<LayerListeners::Selector> selector(list.selectorAtIndex(i));
                if (now)
                    selector->perform();
                else
                    NRunLoop::performSelector(selector.get(), nullptr, false);
            }
        };
        for (Event& event : events_) {
            if (event.kind == Event::kLayerAdded) {
                performAll(added_);
                continue;
            }
            RendererListeners& list = event.kind == Event::kCreated ? created_ : removed_;
            for (uint64_t i = 0; i < list.count(); ++i) {
                NRef<RendererListeners::Selector> selector(list.selectorAtIndex(i));
                if (now)
                    selector->perform(event.renderer);
                else
                    NRunLoop::performSelector(selector->bindArguments(event.renderer).get(), nullptr, false);
            }
            performAll(changed_);
        }
        events_.clear();
    }

    QDGLRendererHolder& holder_;
    bool copied_ = false;
    RendererListeners created_;
    LayerListeners added_;
    RendererListeners removed_;
    LayerListeners changed_;
    std::vector<Event> events_;
};

// ---- the holder ----

QDGLRendererHolder::QDGLRendererHolder() : QDGLRendererHolder(defaultFactory().get()) {}

QDGLRendererHolder::QDGLRendererHolder(QDGLRendererFactory* factory)
    : factory_(factory), renderers_(NMutableArray::array()), layers_(NMutableArray::array()) {}

QDGLRendererHolder::~QDGLRendererHolder() {
    renderersChanged_.removeAll();
    rendererRemoved_.removeAll();
    layerAdded_.removeAll();
    rendererCreated_.removeAll();
}

void* QDGLRendererHolder::cast(const char* token) {
    N_CAST_AS(QDGLRendererHolder)
    if (token == MQDPRenderer::kClass || token == MObject::kClass) return static_cast<MQDPRenderer*>(this);
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDClipboardAlertHolder)
    N_CAST_AS(MQDPFrameBufferLayerSource)
    N_CAST_AS(MQDPVideoLayerSource)
    return nullptr;
}

NRef<NObject> QDGLRendererHolder::newFrameBufferLayer(RFBFramebuffer* frameBuffer) {
    if (!frameBuffer) return nullptr;
    return QDGLFrameBufferLayer::layerWithSource(frameBuffer);
}

NRef<NObject> QDGLRendererHolder::newVideoLayer() {
    return QDGLVideoLayer::layer();
}

void QDGLRendererHolder::setDefaultFactory(QDGLRendererFactory* factory) {
    if (factory) factory->retain();
    QDGLRendererFactory* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(gDefaultFactoryMutex);
        old = gDefaultFactory;
        gDefaultFactory = factory;
    }
    if (old) old->release();
}

void QDGLRendererHolder::recordGUIThread() {
    gGUIThread = ncurrentThreadId();
}

NRef<QDGLRendererFactory> QDGLRendererHolder::defaultFactory() {
    std::lock_guard<std::mutex> guard(gDefaultFactoryMutex);
    return NRef<QDGLRendererFactory>(gDefaultFactory);
}

MQDPWindowedRenderer* QDGLRendererHolder::windowed(NObject* renderer) {
    return ncast<MQDPWindowedRenderer>(renderer);
}

// ---- internal operations (the lock held) ----

NRef<NObject> QDGLRendererHolder::createRenderer(Announcer& announcer) {
    NRef<NObject> renderer = factory_ ? factory_->newRenderer() : nullptr;
    MQDPWindowedRenderer* view = windowed(renderer.get());
    if (!view) return nullptr;  // none, or something that is no view: nothing to show layers in
    renderers_->addObject(renderer.get());
    announcer.note(Event::kCreated, view);
    return renderer;
}

NObject* QDGLRendererHolder::rendererForLayer(NObject* layer) {
    for (uint64_t i = 0; i < renderers_->count(); ++i) {
        NObject* renderer = renderers_->objectAtIndexNoRetain(i);
        NRef<NArray> shown = windowed(renderer)->layers();
        if (layer ? (shown && shown->containsObject(layer)) : (!shown || shown->count() == 0))
            return renderer;
    }
    return nullptr;
}

NObject* QDGLRendererHolder::rendererForNewLayer(Announcer& announcer) {
    if (singleView_) {
        if (renderers_->count() > 0) return renderers_->objectAtIndexNoRetain(0);
        return createRenderer(announcer).get();  // the renderers array keeps it
    }
    if (NObject* idle = rendererForLayer(nullptr)) return idle;
    return createRenderer(announcer).get();
}

NObject* QDGLRendererHolder::currentRenderer() {
    if (singleView_) return renderers_->count() > 0 ? renderers_->objectAtIndexNoRetain(0) : nullptr;
    return rendererForLayer(nullptr);
}

void QDGLRendererHolder::applyContentRect() {
    if (renderers_->count() == 0 || layers_->count() == 0) return;
    if (singleView_) {
        windowed(renderers_->objectAtIndexNoRetain(0))->setContentRect(contentRect_);
        return;
    }
    NRef<NArray> layers = NArray::arrayWithArray(layers_.get());
    for (uint64_t i = 0; i < layers->count(); ++i) {
        NObject* object = layers->objectAtIndexNoRetain(i);
        QDGLLayer* layer = ncast<QDGLLayer>(object);
        NObject* renderer = layer ? rendererForLayer(object) : nullptr;
        if (renderer) windowed(renderer)->setContentRect(qdglBoundedRect(layer->positionRect()));
    }
}

void QDGLRendererHolder::removeLayerLocked(NObject* layer, Announcer& announcer) {
    if (!layer || layers_->count() == 0) return;
    if (renderers_->count() == 0) {
        // A holder that could make no view still lets the session take its layer back.
        layers_->removeObject(layer);
        return;
    }
    if (singleView_) {
        MQDPWindowedRenderer* first = windowed(renderers_->objectAtIndexNoRetain(0));
        first->removeLayer(layer);
        // Views left from multi view go: single view shows everything in the first one. Their other
        // layers move there, or the displays they show would vanish while the session still has them.
        bool moved = false;
        while (renderers_->count() > 1) {
            NRef<NObject> extra = renderers_->objectAtIndex(1);
            MQDPWindowedRenderer* view = windowed(extra.get());
            NRef<NArray> shown = view->layers();
            view->removeAllLayers();
            for (uint64_t i = 0; shown && i < shown->count(); ++i) {
                NObject* other = shown->objectAtIndexNoRetain(i);
                if (other == layer || !layers_->containsObject(other)) continue;
                first->addLayer(other);
                moved = true;
            }
            announcer.note(Event::kRemoved, view);
            renderers_->removeObjectAtIndex(1);
        }
        if (moved) applyContentRect();
    } else if (NRef<NObject> renderer = NRef<NObject>(rendererForLayer(layer))) {
        MQDPWindowedRenderer* view = windowed(renderer.get());
        view->removeLayer(layer);
        NRef<NArray> left = view->layers();
        if ((!left || left->count() == 0) && renderers_->count() >= 2) {
            announcer.note(Event::kRemoved, view);
            renderers_->removeObject(renderer.get());
        }
    }
    layers_->removeObject(layer);
}

// ---- MQDPRenderer ----

bool QDGLRendererHolder::isSingleView() {
    NLockGuard guard(lock_);
    return singleView_;
}

void QDGLRendererHolder::setSingleView(bool single) {
    NLockGuard guard(lock_);
    singleView_ = single;
}

NResult QDGLRendererHolder::prepare() {
    Announcer announcer(*this);
    NLockGuard guard(lock_);
    return rendererForNewLayer(announcer) ? NResultOK : NResultFail;
}

NRef<NObject> QDGLRendererHolder::renderDevice() {
    NLockGuard guard(lock_);
    NObject* renderer = currentRenderer();
    return renderer ? windowed(renderer)->renderDevice() : nullptr;
}

void QDGLRendererHolder::addLayer(NObject* layer) {
    if (!layer) return;
    Announcer announcer(*this);
    NLockGuard guard(lock_);
    if (layers_->containsObject(layer)) return;  // shown already: a second entry would show it twice
    layers_->addObject(layer);
    if (NObject* renderer = rendererForNewLayer(announcer)) windowed(renderer)->addLayer(layer);
    applyContentRect();
    if (!singleView_ || layers_->count() == 1) announcer.note(Event::kLayerAdded, nullptr);
}

void QDGLRendererHolder::removeLayer(NObject* layer) {
    Announcer announcer(*this);
    NLockGuard guard(lock_);
    removeLayerLocked(layer, announcer);
}

void QDGLRendererHolder::removeAllLayers() {
    Announcer announcer(*this);
    NLockGuard guard(lock_);
    NRef<NArray> snapshot = NArray::arrayWithArray(layers_.get());
    for (uint64_t i = 0; i < snapshot->count(); ++i) {
        NObject* layer = snapshot->objectAtIndexNoRetain(i);
        if (ncast<QDPLayer>(layer)) removeLayerLocked(layer, announcer);
    }
}

NRef<NArray> QDGLRendererHolder::layers() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(layers_.get());
}

NIntRect QDGLRendererHolder::contentRect() {
    NLockGuard guard(lock_);
    return contentRect_;
}

void QDGLRendererHolder::setContentRect(NIntRect rect) {
    NLockGuard guard(lock_);
    contentRect_ = qdglBoundedRect(rect);
    applyContentRect();
}

NRect QDGLRendererHolder::desktopRect() {
    NLockGuard guard(lock_);
    return NRect{{double(contentRect_.origin.x), double(contentRect_.origin.y)},
                 {double(contentRect_.size.width), double(contentRect_.size.height)}};
}

NIntRect QDGLRendererHolder::frameBufferRect() {
    NLockGuard guard(lock_);
    return frameBufferRect_;
}

void QDGLRendererHolder::setFrameBufferRect(NIntRect rect) {
    NLockGuard guard(lock_);
    frameBufferRect_ = qdglBoundedRect(rect);
    contentRect_ = frameBufferRect_;
    applyContentRect();
}

NRef<NArray> QDGLRendererHolder::renderers() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(renderers_.get());
}

// ---- listeners ----

void QDGLRendererHolder::addRendererCreatedListener(RendererListeners::Selector* selector) {
    NLockGuard guard(lock_);
    rendererCreated_.addSelector(selector);
}

void QDGLRendererHolder::addLayerAddedListener(LayerListeners::Selector* selector) {
    NLockGuard guard(lock_);
    layerAdded_.addSelector(selector);
}

void QDGLRendererHolder::addRendererRemovedListener(RendererListeners::Selector* selector) {
    NLockGuard guard(lock_);
    rendererRemoved_.addSelector(selector);
}

void QDGLRendererHolder::removeListenersForTarget(MObject* target) {
    NLockGuard guard(lock_);
    rendererCreated_.removeSelectorsForTarget(target);
    layerAdded_.removeSelectorsForTarget(target);
    rendererRemoved_.removeSelectorsForTarget(target);
    renderersChanged_.removeSelectorsForTarget(target);
}

void QDGLRendererHolder::addAlertRenderersChangedSelector(RenderersChangedSelector* selector) {
    NLockGuard guard(lock_);
    renderersChanged_.addSelector(selector);
}

void QDGLRendererHolder::removeAlertRenderersChangedSelectorsForTarget(MObject* target) {
    NLockGuard guard(lock_);
    renderersChanged_.removeSelectorsForTarget(target);
}
