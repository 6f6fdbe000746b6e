// Drag and drop with an Apple-protocol server: the drag state of the connection, a drag out of the
// remote screen started, a local clipboard dropped onto it, the drop ended, and the items dragged out
// fetched into a local folder. The session reports an accepted reply of the server to a drag through
// the drag-event list (with the drag state).
#pragma once

#include "connection/QDAppleDrag.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NArray;
class NString;
class QDRemoteConnection;

class MQDAppleRFBFeatures : public virtual MObject {
    N_INTERFACE(MQDAppleRFBFeatures)
public:
    using Session = NRef<QDRemoteConnection>;

    // The drag state of the current connection, retained.
    virtual NRef<QDAppleDrag> dragState() = 0;
    virtual NResult startDrag() = 0;
    virtual NResult dropClipboard() = 0;
    virtual NResult endDrop() = 0;
    virtual NResult sendDraggedFiles(NArray* serverPaths, NString* destination) = 0;
    // The name the viewer uses for `startDrag`.
    NResult sendDragEvent() { return startDrag(); }
    NCallbackList<Session, NRef<QDAppleDrag>>& dragEventCallbacks() { return dragEvent_; }

private:
    NCallbackList<Session, NRef<QDAppleDrag>> dragEvent_;
};
