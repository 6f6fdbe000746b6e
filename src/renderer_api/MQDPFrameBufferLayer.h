// What the RFB client and its decoders ask of the renderer's frame-buffer layer: the frame buffer it
// shows, its two rectangles (where in the frame buffer it reads, and where it shows it), and the
// content rectangle the screen decoders set. The renderer implements it; the session hands one layer
// to the client and the decoders.
//
// Locks: the layer guards its rectangles with a lock of its own that no caller sees; every operation
// takes it inside. The pixels, the update-pending flag and the changed rectangles belong to the frame
// buffer and are guarded by its lock (RFBFramebuffer.h), which is taken after the layer's: a caller
// never calls the layer while it holds the frame buffer's lock.
//
// Who makes the layer: a renderer that shows frame buffers offers MQDPFrameBufferLayerSource (its cast
// answers it), and a session asks it for the layer over its frame buffer; a renderer that does not (a
// headless holder) leaves the session to make a plain layer of its own.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class RFBFramebuffer;

class MQDPFrameBufferLayer : public virtual MObject {
    N_INTERFACE(MQDPFrameBufferLayer)
public:
    // The frame buffer shown (retained by the caller's NRef).
    virtual NRef<RFBFramebuffer> frameBuffer() = 0;
    virtual NIntRect sourceRect() = 0;
    virtual void setSourceRect(NIntRect rect) = 0;
    virtual NIntRect displayRect() = 0;
    virtual void setDisplayRect(NIntRect rect) = 0;
    // The part of the frame buffer that holds the remote screen (64 bits each), marked changed. A
    // screen decoder sets it when it learns the frame size, before it takes the frame buffer's lock.
    virtual void setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) = 0;
    // The remote display's id (-1: the whole desktop) and its order among the displays (the renderer
    // takes the smallest order, unsigned, for the primary display, and a holder with a view per display
    // tells the views apart by them); set before the layer is handed over.
    virtual void setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) = 0;
    // A whole update is in the frame buffer (called from the session's thread, the frame buffer's lock
    // not held): a layer that is shown asks for a frame now rather than at its view's next timer tick.
    // A layer nobody draws has nothing to do.
    virtual void updateFinished() {}
};

// Offered by a renderer (MQDPRenderer) that draws frame buffers: it makes the layer a session hands
// back to it with addLayer. Any thread; the layer is not shown until it is added.
class MQDPFrameBufferLayerSource : public virtual MObject {
    N_INTERFACE(MQDPFrameBufferLayerSource)
public:
    // A new layer over the frame buffer (retained by the layer), whose cast answers
    // MQDPFrameBufferLayer; null when none can be made.
    virtual NRef<NObject> newFrameBufferLayer(RFBFramebuffer* frameBuffer) = 0;

protected:
    ~MQDPFrameBufferLayerSource() override = default;
};
