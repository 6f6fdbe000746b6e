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
    if (microseconds < 0) return event.waitWithTimeout(lock, -1.0);
    int64_t milliseconds = microseconds / kQDPMicrosecondsPerMillisecond;
    return event.waitWithTimeout(
        lock, double(milliseconds * kQDPMicrosecondsPerMillisecond) / kQDPMicrosecondsPerSecond);
}

NRef<QDPClock> QDPClock::systemClock() {
    static QDPClock* shared = nadoptNew(new QDPClock).detach();
    return NRef<QDPClock>(shared);
}
