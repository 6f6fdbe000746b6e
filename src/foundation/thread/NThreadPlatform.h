// The private interface through which NThread makes this OS's threads; implemented by
// posix/NThreadPosix.cpp.
#pragma once

#include "foundation/core/NObject.h"

class NThread;

// A new, not yet started thread object of this OS (see NThread::threadWithSelector); null when it
// cannot be made.
NRef<NThread> nplatformNewThread(const char* name, bool managed);
