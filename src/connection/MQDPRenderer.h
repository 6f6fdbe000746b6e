// What a remote session asks of the renderer that shows its remote screen: the session adds and
// removes its layers (frame-buffer and video layers), sets the remote content rectangle, asks for the
// render device hardware decoding may use, and chooses whether one view shows every remote display.
// The renderer holder of the remote-screen views implements it; `RFBFrameBufferHolder` (rfb/) is a
// plain holder that only keeps what it is given, for tests and headless use.
//
// The sessions call these from their own threads; an implementation serialises them itself.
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

// A renderer that shows one view in a window: what the viewer adds to the holder's operations.
class MQDPWindowedRenderer : public MQDPRenderer {
    N_INTERFACE(MQDPWindowedRenderer)
public:
    virtual void setAlphaMode(int32_t mode) = 0;
    virtual void setFixedInteraction(bool fixed) = 0;
    virtual bool hasContent() = 0;
};
