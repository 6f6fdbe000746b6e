// This OS's linguistic comparison and case mapping of UTF-16 buffers (through Qt Core).
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

class NStringPosix {
public:
    enum : uint32_t { kCompareIgnoreCase = 1 };

    // Compares two counted texts in the system locale's collation: 0 equal, -1 when the first sorts
    // first, 1 otherwise. Option bit 0: without regard to case.
    static int32_t compareBuffers(const char16_t* first, int32_t firstCount, uint32_t options,
                                  const char16_t* second, int32_t secondCount);
    // Maps the units in place, one unit at a time, so the length never changes. Answer 0.
    static NResult uppercaseBuffer(char16_t* units, int32_t count);
    static NResult lowercaseBuffer(char16_t* units, int32_t count);
};
