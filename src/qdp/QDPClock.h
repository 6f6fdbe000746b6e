// The time source of the transport, the multichannel writer and the recorder: monotonic microseconds
// and a wait on a condition with a lock released. The system clock is the default; tests give their
// own so that ack periods and pacing run on a clock they move themselves.
#pragma once

#include <cstdint>

#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

// The time units the library counts in.
constexpr int64_t kQDPMicrosecondsPerMillisecond = 1000;
constexpr double kQDPMicrosecondsPerSecond = 1000000.0;

class QDPClock : public NObject {
    N_OBJECT(QDPClock)
public:
    void* cast(const char* token) override;

    // Monotonic microseconds.
    virtual int64_t now();
    // Waits on the condition for at most `microseconds` (taken in whole milliseconds) with the lock
    // left once for the wait; a negative time waits without limit.
    virtual NResult wait(NConditionEvent& event, NRecursiveLock& lock, int64_t microseconds);

    // The shared system clock, retained.
    static NRef<QDPClock> systemClock();

protected:
    ~QDPClock() override = default;
};
