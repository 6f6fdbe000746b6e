// Run-loop sources: what a run loop (NIOLoop) watches for readiness besides its queued work and its
// timers. A source is registered with `NRunLoop::addSource` for reading or writing, together with a
// handler selector that runs on the loop's thread when the source is ready.
//
// There are two kinds, told apart by `cast`:
// - a native source (`MRunLoopSourceNative`) names a file descriptor; the loop hands it to its
//   poller (NSocketPoll), which waits on it with the system's readiness wait. Sockets, pipes and
//   event descriptors are native sources.
// - a polled source (`MRunLoopSourcePoll`) is asked in every pass of the loop whether it is ready;
//   while the loop holds one it never waits longer than 10 ms. Input streams that wrap other
//   streams (decoders, decrypting streams) are polled sources.
// An object may answer both; a loop whose poller can handle the native part uses that. Both derive
// virtually from MRunLoopSource, so such an object has one MRunLoopSource part (the address events
// name).
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

// Interest and readiness flags of sources, events and polls.
enum : int32_t {
    kNRunLoopSourceRead = 1,   // interest in reading / readable
    kNRunLoopSourceWrite = 2,  // interest in writing / writable
    kNRunLoopSourceError = 4,  // the source failed (reported with the interest bits)
    kNRunLoopSourceEnd = 8,    // the source reached its end (polled sources)
};

// Event kinds of NRunLoop::addSource and removeSource: 2 is write, anything else read.
enum : int32_t {
    kNRunLoopEventRead = 1,
    kNRunLoopEventWrite = 2,
};

// The common interface of run-loop sources.
class MRunLoopSource : public virtual MObject {
    N_INTERFACE(MRunLoopSource)
};

// A source with a file descriptor that the system can wait on.
class MRunLoopSourceNative : public virtual MRunLoopSource {
    N_INTERFACE(MRunLoopSourceNative)
public:
    // The descriptor to wait on, or -1 while there is none (closed). Asked before every wait, so it
    // may change while the source is registered.
    virtual int nativeDescriptor() = 0;
};

// A source that the loop asks in every pass.
class MRunLoopSourcePoll : public virtual MRunLoopSource {
    N_INTERFACE(MRunLoopSourcePoll)
public:
    // Answers, without blocking, what the source is ready for, given the interest (read, write or
    // both): 0 nothing yet; otherwise kNRunLoopSourceRead / Write for what is ready,
    // kNRunLoopSourceEnd at the end of the source, kNRunLoopSourceError on failure or for an
    // interest the source cannot serve. Any answer other than 0 runs the handler.
    virtual int32_t poll(int32_t interest) = 0;
};
