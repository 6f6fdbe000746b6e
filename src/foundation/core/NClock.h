// The system clock and a monotonic clock.
#pragma once

#include <cstdint>

class NClock {
public:
    // Seconds since 1970-01-01 00:00:00 UTC.
    static double unixTime();
    // Whole microseconds since 1970-01-01 00:00:00 UTC.
    static int64_t unixTimeMicroseconds();
    // Microseconds of a clock that never goes back (its zero is arbitrary): for intervals and
    // deadlines.
    static int64_t monotonicMicroseconds();
};

// Seconds from 1970-01-01 to 2001-01-01, the reference date of dates and property lists.
constexpr double kNTimeIntervalSince1970To2001 = 978307200.0;
