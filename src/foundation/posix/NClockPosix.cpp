#include <time.h>

#include "foundation/core/NClock.h"

double NClock::unixTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int64_t NClock::unixTimeMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Whole microseconds, rounded toward the past also before 1970.
    int64_t micros = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return micros;
}

int64_t NClock::monotonicMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
