#include "qdp/QDPClock.h"

#include "foundation/core/NClock.h"

void* QDPClock::cast(const char* token) {
    N_CAST_AS(QDPClock)
    return NObject::cast(token);
}

int64_t QDPClock::now() {
    return NClock::monotonicMicroseconds();
}

NResult QDPClock::wait(NConditionEvent& event, NRecursiveLock& lock, int64_t microseconds) {
    constexpr double kMicrosecondsPerSecond = 1000000.0;
    constexpr int64_t kMicrosecondsPerMillisecond = 1000;
    if (microseconds < 0) return event.waitWithTimeout(lock, -1.0);
    int64_t milliseconds = microseconds / kMicrosecondsPerMillisecond;
    return event.waitWithTimeout(lock,
                                 double(milliseconds * kMicrosecondsPerMillisecond) / kMicrosecondsPerSecond);
}

NRef<QDPClock> QDPClock::systemClock() {
    static QDPClock* shared = nadoptNew(new QDPClock).detach();
    return NRef<QDPClock>(shared);
}
