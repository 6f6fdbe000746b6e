// What a screen decoder needs of the remote-screen layer it draws into: the layer's frame buffer, the
// layer's re-entrant lock (held for a whole frame or update, so the renderer never reads a half-drawn
// picture) and the content rectangle the layer shows. The layer's own operations take the same lock,
// so a decoder may call them while it holds it. Lock order: the layer's lock first, then the frame
// buffer's.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class RFBFramebuffer;

// The interface name under which the system's own screen decoders are registered and answer cast.
inline constexpr char kQDPDecoderInterface[] = "QDPDecoder";

class MQDPFrameBufferLayer : public virtual MObject {
    N_INTERFACE(MQDPFrameBufferLayer)
public:
    // The layer's frame buffer, or null when it has none.
    virtual NRef<RFBFramebuffer> frameBuffer() = 0;
    // The lock the layer's operations take.
    virtual NRecursiveLock& layerLock() = 0;
    // Stores the rectangle (under the layer's lock) and marks it changed.
    virtual void setContentRect(int64_t x, int64_t y, int64_t width, int64_t height) = 0;
};
