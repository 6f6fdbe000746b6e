// A buffered output stream: writes are copied into a ring of fixed size and a worker thread of the
// buffer's own ("NDestStreamingBuffer", not registered with the class factory) writes them to the
// destination stream, so that the writer never waits for the network unless the ring is full.
//
// - `write` copies all bytes into the ring, waiting for room when it is full (up to the stream's
//   time-out without progress: NResultTimeout); NResultCancelled once cancelled; the failure of the
//   destination once it failed.
// - `flush` (MOutputStreamFlush) waits until everything written has reached the destination: 0; the
//   destination's failure; NResultCancelled when cancelled first; NResultNotReady when bytes wait but there
//   is no destination to take them.
// - `setDestination` first lets the bytes already written reach the old destination (so a switch to
//   an encrypting stream right after a message loses nothing), then puts the new one (or none) in
//   its place; bytes written while there is no destination wait for the next one. It answers what
//   the old destination made of the waiting bytes (0, its failure, or NResultCancelled when cancelled
//   meanwhile).
// - A failed write of the destination is logged, drops the waiting bytes and calls the failure
//   callbacks (with the buffer and the status) on the worker thread; records that name a run loop
//   are posted there. The failure stays until a destination is set again.
// - `cancel` ends waits with NResultCancelled and stops the worker after the write it is in; it does not
//   cancel the destination.
//
// While bytes wait for a destination write, the worker holds a reference to the buffer, so bytes
// written just before the owner lets the buffer go still reach their destination.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/NStream.h"
#include "foundation/containers/NRingBuffer.h"
#include "foundation/thread/NSelectorList.h"

class NThread;

class NDestStreamingBuffer : public NOutputStream,
                             public MOutputStreamFlush,
                             public MDestStreamBuffer,
                             public MSubstreamInfo {
    N_OBJECT(NDestStreamingBuffer)
public:
    using FailureSelector = NSelectorOf<NRef<NDestStreamingBuffer>, int32_t>;

    // A new buffer of `size` bytes over the destination (retained; may be null), with its worker
    // thread started. Null for a size of 0 or when the thread cannot be made.
    static NRef<NDestStreamingBuffer> bufferWithDestination(NOutputStream* destination, uint64_t size);

    void* cast(const char* token) override;

    NResult write(const void* bytes, uint64_t length) override;
    NResult flush() override;
    void cancel() override;

    NResult setDestination(NOutputStream* destination);
    // The destination, retained, or null.
    NRef<NOutputStream> destination();
    // The same, for walkers of stream chains.
    NRef<NStream> substream() override;

    // The ring's size, and its room not taken by bytes that have yet to reach the destination.
    uint64_t capacity() override;
    uint64_t freeSpace() override;
    // True when everything written has reached the destination.
    bool isOutputEmpty();

    // Failure callbacks: called on the worker thread, or posted to the run loop (null: the main run
    // loop).
    void addFailureSelector(FailureSelector* selector);
    void addFailureSelectorOnRunLoop(FailureSelector* selector, NRunLoop* runLoop);
    void removeFailureSelectorsForTarget(MObject* target);

protected:
    NDestStreamingBuffer(NOutputStream* destination, uint64_t size);
    ~NDestStreamingBuffer() override;

private:
    static void workerMain(NDestStreamingBuffer* self);
    void run();
    // True when the worker has bytes it can write now. Under mutex_.
    bool hasWork() const;
    // Takes the worker's reference when it has work and holds none. Under mutex_, on a thread that
    // holds a reference of its own.
    void holdForWorker();

    std::mutex mutex_;                 // guards everything below
    std::condition_variable changed_;  // any change of the fields below
    NRingBuffer ring_;
    NOutputStream* destination_;  // retained; may be null
    NResult failure_ = NResultOK;
    bool cancelled_ = false;
    bool stopping_ = false;
    bool workerHoldsReference_ = false;
    NSelectorList<NRef<NDestStreamingBuffer>, int32_t> failureSelectors_;
    NThread* thread_ = nullptr;  // retained
};
