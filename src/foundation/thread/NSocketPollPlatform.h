// The private interface through which the I/O loop makes this OS's socket poller; implemented by
// posix/NSocketPollPosix.cpp.
#pragma once

#include "foundation/core/NObject.h"

class NSocketPoll;

// A new poller of this OS (count 1).
NRef<NSocketPoll> nplatformNewSocketPoll();
