// The private interface through which NSocket makes this OS's sockets; implemented by
// posix/NSocketPosix.cpp.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NSocket;

// A new socket (see NSocket::socketWithFamily); null on failure.
NRef<NSocket> nplatformNewSocket(int32_t family, int32_t kind, bool dualStack);
