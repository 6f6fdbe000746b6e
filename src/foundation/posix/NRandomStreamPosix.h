// This OS's random stream: bytes from the system's cryptographic generator (nrandomBytes).
#pragma once

#include "foundation/NRandomStream.h"

class NRandomStreamPosix final : public NRandomStream {
    N_OBJECT(NRandomStreamPosix)
public:
    NRandomStreamPosix() = default;
    void* cast(const char* token) override;

    // 0 at once, whatever the time-out: random data is always there.
    NResult waitForDataWithTimeout(double seconds) override;
    // Fills all `length` bytes: 0 (and `count` = length), or NResultFail when the generator fails.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
};
