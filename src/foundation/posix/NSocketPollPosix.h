// This OS's readiness poller: ppoll(2) over the registered descriptors plus an eventfd that
// `wakeUp` signals, so a waiting poll ends at once when another thread wakes it.
//
// Sources are MRunLoopSourceNative objects (retained while registered); each one's descriptor is
// asked before every wait, so a source may change or close its descriptor while registered (-1 is
// skipped). Events: readable (also at hang-up with read interest) 1, writable 2, both 3; a source
// that reported only an error, a hang-up it has no read interest for, or an invalid descriptor is
// reported with its interest bits and 4, so its owner learns of it instead of the loop spinning.
// Log tag "NSocketPollPosix".
#pragma once

#include <vector>

#include "foundation/thread/NSocketPoll.h"

class NSocketPollPosix : public NSocketPoll {
    N_OBJECT(NSocketPollPosix)
public:
    NSocketPollPosix();
    static NObject* createInstance();
    void* cast(const char* token) override;

    bool canHandleSource(MObject* source) override;
    NResult addSource(MRunLoopSource* source, int32_t flags) override;
    NResult setSourceFlags(MRunLoopSource* source, int32_t flags) override;
    NResult removeSource(MRunLoopSource* source) override;
    NResult poll(NSocketPollEvent* events, uint64_t capacity, uint64_t* count,
                 int64_t timeoutMicroseconds) override;
    bool canWakeUp() override;
    void wakeUp() override;

    uint64_t sourceCount();

protected:
    ~NSocketPollPosix() override;

private:
    struct Entry {
        MRunLoopSource* source;  // retained
        MRunLoopSourceNative* native;
        int32_t flags;
    };
    Entry* find(MRunLoopSource* source);

    std::vector<Entry> entries_;
    int wakeDescriptor_ = -1;  // eventfd; -1 when it could not be made
};
