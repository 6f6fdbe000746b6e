// The renderer holder: the class factory's implementation of MQDPRenderer (renderer_api/MQDPRenderer.h),
// the object a session hands its screen to. It keeps the session's layers and one or more renderers
// (views), gives every layer to a renderer and tells the viewer when a renderer comes and goes.
//
// Single view: every layer goes to the first renderer. Multi view: each layer gets a renderer that shows
// nothing yet, or a new one; removing the last layer of a renderer removes that renderer while another
// one remains. The holder never removes its last renderer. Switching the mode moves no layer already shown.
//
// Renderers come from a QDGLRendererFactory: the one given to the holder, else the process-wide one
// (setDefaultFactory, at start-up). Without a factory no renderer is made: the holder still keeps the
// layers and rectangles, `prepare` answers -1 and `renderDevice` null (software decoding).
//
// Content rectangles: single view hands the holder's rectangle to the first renderer; multi view hands
// each renderer the position rectangle of the layer it shows. Every rectangle a session gives (content,
// frame buffer, a layer's position) is bounded before a renderer lays it out: origins within
// ±kQDGLRendererHolderMaxExtent, sizes within 0...kQDGLRendererHolderMaxExtent (a negative size is 0).
//
// Events. Three listener lists: renderer created (with the renderer's MQDPWindowedRenderer), layer added
// (no argument; in single view only for the first layer), renderer removed (with the renderer). Every
// event of every list is delivered the same way: called at once when the operation ran on the GUI thread,
// posted to the main run loop (one bound call per listener, arguments retained) when it ran on any other
// thread; so listeners always run on the GUI thread, in the order the events happened. Events are
// delivered after the holder's lock is left, never under it, so a listener may call the holder.
// Listeners registered as run-loop records of their own (addFunctionOnRunLoop) post from wherever the
// holder calls them.
//
// Threading: sessions call the MQDPRenderer operations from their own threads; the viewer and the
// clipboard client read `renderers` and add listeners on the GUI thread. One re-entrant lock guards all
// of the holder's state; the calls into a renderer made under it reach its scene through render-manager
// transactions only. Lock order: the holder's lock before a render manager's lock; nobody calls the holder
// while holding a render manager's lock (the render pass never does). Lifetime: reference counted; a renderer
// a listener still holds outlives the holder.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/MQDPVideoLayerSource.h"
#include "renderer_api/QDPClipboardAlerts.h"

class NArray;
class NMutableArray;

// Sizes and origins beyond this (remote pixels) are no desktop any server describes.
constexpr int64_t kQDGLRendererHolderMaxExtent = int64_t(1) << 17;

// The rectangle with its origin and size brought into the bounds above.
NIntRect qdglBoundedRect(NIntRect rect);

// Makes the views a holder distributes layers over. The remote-screen renderer registers its own at
// start-up; tests give a holder theirs.
class QDGLRendererFactory : public virtual MObject {
    N_INTERFACE(QDGLRendererFactory)
public:
    // A new renderer whose cast answers MQDPWindowedRenderer, or null when none can be made. Called
    // under the holder's lock, on the session's thread or the GUI thread: it must not wait for either.
    virtual NRef<NObject> newRenderer() = 0;

protected:
    ~QDGLRendererFactory() override = default;
};

class QDGLRendererHolder : public NObject,
                           public MQDPRenderer,
                           public MQDClipboardAlertHolder,
                           public MQDPFrameBufferLayerSource,
                           public MQDPVideoLayerSource {
    N_OBJECT(QDGLRendererHolder)
public:
    using RendererListeners = NSelectorList<NRef<MQDPWindowedRenderer>>;
    using LayerListeners = NSelectorList<>;

    // The holder with the process-wide factory (the class factory's way of making one).
    QDGLRendererHolder();
    // The holder with its own factory (null: none).
    explicit QDGLRendererHolder(QDGLRendererFactory* factory);
    void* cast(const char* token) override;

    // The factory new holders take. Set at start-up, before sessions run; null removes it.
    static void setDefaultFactory(QDGLRendererFactory* factory);
    static NRef<QDGLRendererFactory> defaultFactory();
    // Records the calling thread as the GUI thread (start-up, on the thread that runs the Qt event loop).
    // Until then every thread the foundation counts as its main thread (one without an NThread) is taken
    // for it.
    static void recordGUIThread();

    // ---- MQDPRenderer ----
    bool isSingleView() override;
    void setSingleView(bool single) override;
    // A renderer ready for a new layer (made when needed): 0, or -1 when none could be made.
    NResult prepare() override;
    // The current renderer's render device, or null (no renderer, or it has no device yet). Never makes
    // a renderer.
    NRef<NObject> renderDevice() override;
    void addLayer(NObject* layer) override;
    void removeLayer(NObject* layer) override;
    void removeAllLayers() override;
    NRef<NArray> layers() override;
    NIntRect contentRect() override;
    void setContentRect(NIntRect rect) override;
    NRect desktopRect() override;
    NIntRect frameBufferRect() override;
    // Stores the frame buffer's extent and shows it whole (it becomes the content rectangle).
    void setFrameBufferRect(NIntRect rect) override;

    // The renderers in order (a new array of the renderer objects), for the clipboard client and the
    // viewer.
    NRef<NArray> renderers();
    // ---- MQDClipboardAlertHolder: how the QDP clipboard client reaches every renderer ----
    NRef<NArray> alertRenderers() override { return renderers(); }
    // Performed like the renderer-created and renderer-removed events (GUI thread), once per renderer
    // that came or went.
    void addAlertRenderersChangedSelector(RenderersChangedSelector* selector) override;
    void removeAlertRenderersChangedSelectorsForTarget(MObject* target) override;
    // ---- MQDPFrameBufferLayerSource: the layer a session shows its frame buffer in ----
    // A QDGLFrameBufferLayer over the frame buffer (null frame buffer: none).
    NRef<NObject> newFrameBufferLayer(RFBFramebuffer* frameBuffer) override;
    // ---- MQDPVideoLayerSource: the layer a session's decoded video is drawn from ----
    // A QDGLVideoLayer.
    NRef<NObject> newVideoLayer() override;

    // ---- listeners (GUI thread; see the header comment for delivery) ----
    void addRendererCreatedListener(RendererListeners::Selector* selector);
    void addLayerAddedListener(LayerListeners::Selector* selector);
    void addRendererRemovedListener(RendererListeners::Selector* selector);
    // Removes the target's records from all three lists (and from the renderers-changed list).
    void removeListenersForTarget(MObject* target);

protected:
    ~QDGLRendererHolder() override;

private:
    // Events gathered under the lock and delivered once it is left.
    struct Event;
    class Announcer;

    NRef<NObject> createRenderer(Announcer& announcer);
    NObject* rendererForLayer(NObject* layer);  // borrowed
    NObject* rendererForNewLayer(Announcer& announcer);
    NObject* currentRenderer();
    void applyContentRect();
    void removeLayerLocked(NObject* layer, Announcer& announcer);
    static MQDPWindowedRenderer* windowed(NObject* renderer);

    NRecursiveLock lock_;
    NRef<QDGLRendererFactory> factory_;
    NRef<NMutableArray> renderers_;
    NRef<NMutableArray> layers_;
    NIntRect contentRect_{{0, 0}, {0, 0}};
    NIntRect frameBufferRect_{{0, 0}, {0, 0}};
    bool singleView_ = true;
    RendererListeners rendererCreated_;
    LayerListeners layerAdded_;
    RendererListeners rendererRemoved_;
    LayerListeners renderersChanged_;  // the clipboard client's
};
