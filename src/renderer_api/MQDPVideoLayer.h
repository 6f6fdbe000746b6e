// What a session's video decoder asks of the renderer's video layers: a layer that shows decoded
// samples (MQDPVideoLayer) and one that also lays the alpha channel of a frame buffer over them
// (MQDPVideoAlphaLayer). The renderer implements both; the session hands the layer to its decoding
// thread.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class NMediaSample;
class RFBFramebuffer;

class MQDPVideoLayer : public virtual MObject {
    N_INTERFACE(MQDPVideoLayer)
public:
    // Hands the layer one decoded sample and the part of it to show (sample pixels). Any thread;
    // *status is 0 when the layer took the sample (a session stops feeding a batch otherwise).
    virtual void pushSample(int32_t* status, NMediaSample* sample, NIntRect sourceRect) = 0;
    // Where the display lies in the remote desktop (remote pixels, top-down). Any thread: the layer
    // guards its rectangles and display with its own lock.
    virtual NIntRect displayRect() = 0;
    virtual void setDisplayRect(NIntRect rect) = 0;
    // The remote display's id (-1: the whole desktop) and its order among the displays (the renderer
    // takes the smallest order, unsigned, for the primary display).
    virtual void setDisplayIdAndOrder(int32_t displayId, uint64_t displayOrder) = 0;
};

class MQDPVideoAlphaLayer : public virtual MObject {
    N_INTERFACE(MQDPVideoAlphaLayer)
public:
    // The frame buffer whose alpha channel the layer lays over the video (retained by the NRef).
    virtual NRef<RFBFramebuffer> alphaSource() = 0;
};
