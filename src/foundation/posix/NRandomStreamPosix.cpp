#include "foundation/posix/NRandomStreamPosix.h"

#include "foundation/core/NRandom.h"

void* NRandomStreamPosix::cast(const char* token) {
    N_CAST_AS(NRandomStreamPosix)
    return NRandomStream::cast(token);
}

NResult NRandomStreamPosix::waitForDataWithTimeout(double) {
    return 0;
}

NResult NRandomStreamPosix::read(void* buffer, uint64_t length, uint64_t* count) {
    if (length > 0 && !buffer) return NResultFail;
    if (nrandomBytes(buffer, length) != 0) return NResultFail;
    addBytesRead(length);
    if (count) *count = length;
    return 0;
}
