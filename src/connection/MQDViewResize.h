// What a session offers a view that can change the remote desktop's size: whether the view may be
// resized, the size it would take for a proposed one, and the size to ask the server for.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"

class MQDViewResize : public virtual MObject {
    N_INTERFACE(MQDViewResize)
public:
    virtual bool isViewResizeable() = 0;
    virtual NIntSize adjustedViewSize(NIntSize proposed) = 0;
    virtual void setViewSize(int64_t width, int64_t height) = 0;
};
