// What a remote connection asks of the renderer that shows its remote screen. The renderer itself
// lives with the remote-screen views; a connection only keeps it and reads the desktop's extent.
#pragma once

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class MQDPRenderer : public virtual MObject {
    N_INTERFACE(MQDPRenderer)
public:
    // The remote desktop's origin and size in remote pixels.
    virtual NRect desktopRect() = 0;
    // The frame buffer's extent as the server announced it (64-bit x, y, width, height); setting it
    // lays the view out again.
    virtual NIntRect frameBufferRect() = 0;
    virtual void setFrameBufferRect(NIntRect rect) = 0;
};

// A connection that plays a recording back instead of showing a live computer.
class MQDPlaybackControl : public virtual MObject {
    N_INTERFACE(MQDPlaybackControl)
public:
    virtual bool isPlayingBack() = 0;
};
