// Print jobs a session may pass on from the remote computer: the job's name and its document (a PDF)
// arrive on the print-job list, on the session's own thread; the owner decides what to do with them.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class NData;
class NString;
class QDRemoteConnection;

class MQDPrinting : public virtual MObject {
    N_INTERFACE(MQDPrinting)
public:
    using Session = NRef<QDRemoteConnection>;

    // The job's name (may be null) and its document.
    NCallbackList<Session, NRef<NString>, NRef<NData>>& printJobCallbacks() { return printJob_; }

private:
    NCallbackList<Session, NRef<NString>, NRef<NData>> printJob_;
};
