// What the RFB client and its decoders ask of the renderer's frame-buffer layer: the frame buffer it
// shows, the layer's lock, and its two rectangles (where in the frame buffer it reads, and where it
// shows it). The renderer implements it; the session hands one layer to the client and the decoders.
//
// Lock order: the layer's lock before the frame buffer's own lock, never the other way.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class RFBFramebuffer;

class MQDPFrameBufferLayer : public virtual MObject {
    N_INTERFACE(MQDPFrameBufferLayer)
public:
    // The frame buffer shown (retained by the caller's NRef).
    virtual NRef<RFBFramebuffer> frameBuffer() = 0;
    // Recursive; held by the renderer while it reads the dirty rectangle and uploads pixels.
    virtual NRecursiveLock& layerLock() = 0;
    virtual NIntRect sourceRect() = 0;
    virtual void setSourceRect(NIntRect rect) = 0;
    virtual NIntRect displayRect() = 0;
    virtual void setDisplayRect(NIntRect rect) = 0;
};
