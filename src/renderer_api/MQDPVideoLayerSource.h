// What the VIDEO channel asks of a renderer that draws decoded video itself: a new video layer
// (MQDPVideoLayer) the channel hands every decoded picture to, which the renderer's views show through
// their video sprites. A renderer that does not offer it (a headless holder) leaves the channel to
// draw the pictures into the display's frame buffer on the processor (QDPVideoLayer).
//
// Threads: any thread; the layer is not shown until the channel adds it to the renderer.
#pragma once

#include "foundation/core/NObject.h"

class MQDPVideoLayerSource : public virtual MObject {
    N_INTERFACE(MQDPVideoLayerSource)
public:
    // A new, empty video layer whose cast answers MQDPVideoLayer; null when none can be made.
    virtual NRef<NObject> newVideoLayer() = 0;

protected:
    ~MQDPVideoLayerSource() override = default;
};
