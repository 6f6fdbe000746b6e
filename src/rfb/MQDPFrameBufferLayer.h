// What the RFB client and its decoders ask of the renderer's frame-buffer layer: the frame buffer it
// shows, the layer's lock, and its two rectangles (where in the frame buffer it reads, and where it
// shows it), and the content rectangle the screen decoders set. The renderer implements it; the session
// hands one layer to the client and the decoders.
//
// Lock order: the layer's lock before the frame buffer's own lock, never the other way.
#pragma once

#include <cstdint>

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
    // The part of the frame buffer that holds the remote screen (64 bits each): stored under the
    // layer's lock and marked changed. A screen decoder sets it when it learns the frame size, while it
    // holds the layer's lock (the lock is re-entrant for that).
    virtual void setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) = 0;
};
