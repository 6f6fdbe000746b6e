// What a session asks the user interface when the remote computer lets the client choose the
// desktop's size: the request listeners hear the interface, and the user interface answers with
// `setDesktopSize`.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class MQDDesktopSize : public virtual MObject {
    N_INTERFACE(MQDDesktopSize)
public:
    using RequestCallbacks = NCallbackList<NRef<MQDDesktopSize>>;

    virtual void setDesktopSize(int64_t width, int64_t height, double normalScale, double deviceScale) = 0;
    // The interface's other two operations do nothing in every session.
    virtual void desktopSizeOperation2() {}
    virtual void desktopSizeOperation3() {}
    // The answers to a work-area and a display-configuration question; sessions that never ask
    // ignore them.
    virtual void setWorkArea(NIntRect /*area*/) {}
    virtual void setDisplayConfig(NObject* /*configuration*/) {}
    RequestCallbacks& desktopSizeRequestCallbacks() { return requests_; }

private:
    RequestCallbacks requests_;
};
