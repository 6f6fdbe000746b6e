// Something that can be asked to stop what it is doing (threads, streams, shared instances at
// shutdown).
#pragma once

#include "foundation/core/NObject.h"

class MCancellable : public virtual MObject {
    N_INTERFACE(MCancellable)
public:
    virtual void cancel() = 0;
};
