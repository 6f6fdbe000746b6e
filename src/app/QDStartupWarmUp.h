// Work of the start that needs no window and no application object, done on a thread of its own
// ("start warm-up") while the GUI thread builds the first window: the font configuration's loading
// (its files parsed and its caches mapped, which Qt's first text measurement would otherwise do on
// the GUI thread). The start joins it before its event loop: the destructor waits for the work and
// joins the thread.
//
// Made and destroyed on the GUI thread.
#pragma once

#include "foundation/thread/NSerialWorker.h"

class QDStartupWarmUp {
public:
    QDStartupWarmUp();

private:
    NSerialWorker worker_;
};
