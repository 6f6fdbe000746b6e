// A relay between two stream pairs on a run loop: what A's input brings is written to B's output and
// what B's input brings to A's output. Each direction reads the next bytes only after the last ones
// were written, so a slow side holds the other back instead of filling memory. Output streams that
// write asynchronously (MOutputStreamAsyncWrite) are written on the loop without blocking it; others
// are written with their blocking write.
//
// The relay ends at the first end of a stream (NResultEOF), read failure or write failure of either
// direction: both directions stop, and the failure handlers are called once, on the loop, with
// (relay, code). While it runs it keeps itself alive. Log tag "NIORelay".
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"

class NInputStream;
class NInputStreamAsyncReader;
class NOutputStream;
class NString;

class NIORelay : public NObject {
    N_OBJECT(NIORelay)
public:
    using FailureHandler = NSelectorOf<NRef<NIORelay>, int32_t>;

    static NRef<NIORelay> relayWithStreams(NRunLoop* runLoop, NInputStream* inputA, NOutputStream* outputA,
                                           NInputStream* inputB, NOutputStream* outputB, const char* name);

    void* cast(const char* token) override;
    NRef<NString> description() override;

    // Failure handlers: add them before `start`.
    void addFailureHandler(FailureHandler* handler);
    template <class T, class U>
    void addFailureHandler(T* target, void (U::*method)(NRef<NIORelay>, int32_t)) {
        addFailureHandler(NSelectorBase::selectorWithMethod(target, method).get());
    }
    void removeFailureHandlersForTarget(MObject* target);

    // Starts both directions: 0, or NResultFail when started before (or stopped) or the run loop refuses.
    NResult start();
    // Ends both directions without calling the failure handlers.
    void stop();
    bool isRunning();
    // Bytes carried from A to B and from B to A.
    uint64_t bytesFromA();
    uint64_t bytesFromB();

protected:
    NIORelay(NRunLoop* runLoop, NInputStream* inputA, NOutputStream* outputA, NInputStream* inputB,
             NOutputStream* outputB, const char* name);
    ~NIORelay() override;

private:
    static constexpr uint64_t kBufferSize = 65536;
    struct Direction;

    NResult readLocked(int index);
    void didRead(int index, int32_t status);
    void didWrite(int index, NRef<NOutputStream> stream, int32_t status);
    // Ends the relay (once) and calls the failure handlers with the code.
    void fail(int32_t code);
    // Stops both directions (lock held); the caller then lets go of the loop's hold.
    void haltLocked();

    NRecursiveLock lock_;
    NRef<NRunLoop> runLoop_;
    NRef<NString> name_;
    Direction* directions_[2];  // 0: A to B, 1: B to A
    NSelectorList<NRef<NIORelay>, int32_t> failureHandlers_;
    bool started_ = false;
    bool running_ = false;
};
