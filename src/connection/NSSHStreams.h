// The streams of one SSH channel: NSSHInputStream reads it, NSSHOutputStream writes it. They work on
// a session in non-blocking mode: every library call makes progress or reports that it would block,
// and the streams wait themselves, on the session's socket in the directions the session is blocked
// in (reading, writing or both), in steps of at most 10 ms (the library may have read what a waiter
// needs while another thread's call ran, so no wait trusts the socket alone for longer).
//
// The input stream reads ahead into a fixed 32 KiB buffer and keeps the channel's receive window
// topped up (by 1 MiB whenever it falls below 256 KiB). End of stream is reported only after every
// buffered byte was read. A run loop polling the stream waits on the session's socket.
//
// The output stream writes everything or fails: NResultCancelled when cancelled, NResultTimeout
// when the channel took nothing for 120 seconds. Reader and writer may be different threads: the
// channel serialises their library calls.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"

class NSSHChannel;
class NSocket;

class NSSHInputStream final : public NInputStream {
    N_OBJECT(NSSHInputStream)
public:
    static constexpr uint64_t kBufferSize = 0x8000;

    static NRef<NSSHInputStream> streamWithChannel(NSSHChannel* channel);
    void* cast(const char* token) override;

    // 0 when bytes are buffered (or the channel read nothing without being at its end),
    // NResultEOF at the end, NResultEmpty when the time ran out (at once for a time-out <= 0 after
    // one attempt), NResultCancelled once cancelled, or the mapped failure.
    NResult waitForDataWithTimeout(double seconds) override;
    // 0 with the count (at least 1), NResultEmpty when nothing is there now, NResultEOF at the end,
    // or the mapped failure.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    // The session's socket.
    NRef<MRunLoopSource> nativeSource() override;
    // Never used for these streams.
    NResult unsupportedOperation() { return NResultFail; }

protected:
    explicit NSSHInputStream(NSSHChannel* channel);
    ~NSSHInputStream() override;

private:
    // False when topping the window up would block.
    bool keepWindowOpen();
    // One attempt to fill the buffer: 0 with bytes buffered, NResultSocketInProgress when the
    // library would block, NResultEOF, or a failure.
    NResult fillBuffer();

    NRef<NSSHChannel> channel_;
    NRef<NSocket> socket_;
    uint8_t buffer_[kBufferSize];
    uint64_t buffered_ = 0;
};

class NSSHOutputStream final : public NOutputStream {
    N_OBJECT(NSSHOutputStream)
public:
    // The longest a write waits for a channel that takes nothing.
    static constexpr double kWriteTimeout = 120.0;

    static NRef<NSSHOutputStream> streamWithChannel(NSSHChannel* channel);
    void* cast(const char* token) override;

    // 0 when all bytes went out, NResultCancelled when cancelled, NResultTimeout when the channel
    // stayed blocked for kWriteTimeout, or the mapped failure.
    NResult write(const void* bytes, uint64_t length) override;
    // 0 with the count the channel took now (maybe fewer), NResultSocketInProgress when it takes
    // nothing now, or the mapped failure.
    NResult writeSome(const void* bytes, uint64_t length, uint64_t* count);

protected:
    explicit NSSHOutputStream(NSSHChannel* channel);
    ~NSSHOutputStream() override;

private:
    std::recursive_mutex writeLock_;
    NRef<NSSHChannel> channel_;
    NRef<NSocket> socket_;
};

// Waits on the channel session's socket in the directions the session is blocked in, at most
// `seconds` and never longer than one 10 ms step: 0 when the socket became ready, NResultSocketEmpty
// when the step passed, NResultCancelled when the waiting thread was cancelled or the socket closed.
NResult nsshWaitForSession(NSSHChannel* channel, double seconds);
