// What a remote session asks of the renderer that shows its remote screen: the session adds and
// removes its layers (frame-buffer and video layers), sets the remote content rectangle, asks for the
// render device hardware decoding may use, and chooses whether one view shows every remote display.
// The renderer holder of the remote-screen views (`QDGLRendererHolder`, renderer/) implements it and is
// what the class factory makes for "MQDPRenderer"; `RFBFrameBufferHolder` (rfb/) is a plain holder that
// only keeps what it is given, for tests and headless use. A view of the holder (one remote-screen
// renderer, or a multi-viewer item) implements the extension MQDPWindowedRenderer.
//
// Threads: the sessions call these from their own threads; an implementation serialises them itself and
// never touches Qt objects on the caller's thread. The holder tells the user interface about views
// coming and going on the GUI thread only (see renderer/QDGLRendererHolder.h for the delivery rules).
// Rectangles come from remote peers: an implementation bounds them before it lays anything out.
//
// The holder's operations, in slot order, are the ten from `isSingleView` to `setContentRect`; the
// rectangles after them are the frame buffer's extent as the sessions know it.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;

class MQDPRenderer : public virtual MObject {
    N_INTERFACE(MQDPRenderer)
public:
    // ---- the holder's operations ----
    // One view for all layers (true), or a view per remote display.
    virtual bool isSingleView() { return true; }
    virtual void setSingleView(bool /*single*/) {}
    // Makes a view ready for a new layer: 0, or -1 when none can be made.
    virtual NResult prepare() { return NResultOK; }
    // The device video decoding may run on; null without one.
    virtual NRef<NObject> renderDevice() { return nullptr; }
    virtual void addLayer(NObject* /*layer*/) {}
    virtual void removeLayer(NObject* /*layer*/) {}
    virtual void removeAllLayers() {}
    // The layers shown, in the order they were added (a new array).
    virtual NRef<NArray> layers();
    // The remote content rectangle (remote pixels) the views lay out.
    virtual NIntRect contentRect() { return frameBufferRect(); }
    virtual void setContentRect(NIntRect rect) { setFrameBufferRect(rect); }

    // The remote desktop's origin and size in remote pixels.
    virtual NRect desktopRect() = 0;
    // The frame buffer's extent as the server announced it (64-bit x, y, width, height); setting it
    // lays the view out again.
    virtual NIntRect frameBufferRect() = 0;
    virtual void setFrameBufferRect(NIntRect rect) = 0;

    // ---- the names other callers use ----
    bool singleSurface() { return isSingleView(); }
    void setSingleSurface(bool single) { setSingleView(single); }
    NResult prepareLayer() { return prepare(); }
    NRef<NObject> renderContext() { return renderDevice(); }
    void setDesktopRect(NIntRect rect) { setContentRect(rect); }
};

// A renderer that shows one view in a window: what the viewer adds to the holder's operations. For a view
// `isSingleView` is always true and `setSingleView` does nothing; `prepare` answers whether its render
// device exists (0) or not (-1); the holder calls the layer and rectangle operations under its own lock,
// from a session's thread, and a view applies them through its render manager's transactions.
class MQDPWindowedRenderer : public MQDPRenderer {
    N_INTERFACE(MQDPWindowedRenderer)
public:
    // 0 opaque; otherwise the layers' own alpha over a transparent clear colour.
    virtual void setAlphaMode(int32_t mode) = 0;
    // The view's fixed content mode (no pan recogniser, no layer shadows), for embedded views.
    virtual void setFixedInteraction(bool fixed) = 0;
    // Layers present, and every one of them has content.
    virtual bool hasContent() = 0;
};
