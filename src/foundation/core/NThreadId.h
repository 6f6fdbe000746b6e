// The system's number of the calling thread, as logs and debug lines show it. A private interface of
// the foundation, implemented for this OS by posix/NThreadIdPosix.cpp; below the thread layer so the
// logger can name threads without depending on it.
#pragma once

#include <cstdint>

uint32_t ncurrentThreadId();
