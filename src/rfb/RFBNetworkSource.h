// The input side of an RFB connection: the handshake, the server-message reader and every rectangle
// decoder read exact byte counts through `readExactly` and borrow two scratch buffers that only grow
// (the network buffer for variable-length payloads, the zlib buffer for inflated rectangle data).
//
// Reads go through a read-ahead buffer: a short read takes what the stream holds beyond it (up to
// kReadAheadSize), so the many small reads of the handshake and the decoders (a Hextile tile is a few
// reads of one to four bytes) cost no system call each. `read` and `waitForDataWithTimeout` see the
// buffered bytes first.
//
// A deadline (`setDeadline`, a point of NClock's monotonic clock) bounds every read until it is
// cleared: a read still waiting for bytes when it passes ends with NResultTimeout, however steadily a
// server trickles them. The session sets it for the connect and handshake phases.
//
// When an Apple server starts stream encryption, `enableDecryption` puts an
// RFBAppleEncryptedInputStream over the current source (behind any bytes already read ahead, which
// belong to the encrypted stream), once for the life of the connection.
//
// Threads: one reader, the session thread, which also owns the buffers; `cancel` may come from any
// thread (it cancels the source so a blocked read returns). Lifetime: reference counted; the client
// that made it keeps it as long as the connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/NStream.h"

class NAESCryptorCBC;

class RFBNetworkSource : public NInputStream {
    N_OBJECT(RFBNetworkSource)
public:
    static constexpr uint64_t kInitialBufferSize = 2048;
    // Growth stops here: lengths come from the server, and no message of this protocol needs more.
    static constexpr uint64_t kMaxBufferSize = uint64_t(1) << 30;
    static constexpr uint64_t kReadAheadSize = 64 * 1024;

    // Null without a source.
    static NRef<RFBNetworkSource> sourceWithStream(NInputStream* source);

    void* cast(const char* token) override;

    // Exactly `length` bytes through the source's read-fully: 0, or the source's failure
    // (NResultTimeout, NResultCancelled, NResultEOF, a socket error) with the buffer partly filled.
    // NResultTimeout also when the deadline passes first.
    NResult readExactly(void* buffer, uint64_t length);
    // The bytes handed out so far (readExactly and read; the reader's thread only).
    uint64_t bytesTaken() const { return bytesTaken_; }
    // Reads from now on end by `monotonicMicroseconds` (NClock) at the latest; 0 clears it.
    void setDeadline(int64_t monotonicMicroseconds) { deadline_ = monotonicMicroseconds; }

    uint8_t* networkBuffer() { return networkBuffer_; }
    uint64_t networkBufferSize() const { return networkBufferSize_; }
    // Grows the buffer (contents kept) to the smallest power of two of at least `length` when it is
    // smaller: 0, or NResultOverflow beyond kMaxBufferSize / NResultFail when memory runs out (the
    // buffer then stays as it was).
    NResult ensureNetworkBuffer(uint64_t length);
    uint8_t* zlibBuffer() { return zlibBuffer_; }
    uint64_t zlibBufferSize() const { return zlibBufferSize_; }
    NResult ensureZlibBuffer(uint64_t length);
    // Allocates the zlib buffer when there is none; a second request is refused (NResultFail).
    NResult allocateZlibBuffer(uint64_t size);

    // Reads from here on come through a decrypting stream over the current source. Only once:
    // NResultFail when decryption is already on or the cryptor is missing.
    NResult enableDecryption(NAESCryptorCBC* cryptor);
    // The stream bytes come from now, retained.
    NRef<NInputStream> sourceStream();

    NResult waitForDataWithTimeout(double seconds) override;
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    void setTimeout(double seconds) override;
    NRef<MRunLoopSource> nativeSource() override;
    void cancel() override;

protected:
    explicit RFBNetworkSource(NInputStream* source);
    ~RFBNetworkSource() override;

private:
    // Grows one of the buffers; `isZlib` picks the log line.
    NResult grow(uint8_t** buffer, uint64_t* size, uint64_t length, bool isZlib);

    // What the read-ahead buffer holds: the bytes it serves next, copied to the front.
    uint64_t takeAhead(uint8_t* out, uint64_t length);
    // The source's read-fully, its time-out cut to what is left before the deadline.
    NResult readFullyFrom(NInputStream* source, uint8_t* out, uint64_t length);

    std::mutex sourceLock_;  // guards source_ and decrypting_ (cancel comes from other threads)
    NRef<NInputStream> source_;
    bool decrypting_ = false;
    std::atomic<int64_t> deadline_{0};
    uint8_t* networkBuffer_ = nullptr;
    uint64_t networkBufferSize_ = 0;
    uint8_t* zlibBuffer_ = nullptr;
    uint64_t zlibBufferSize_ = 0;
    // The read-ahead buffer: bytes from aheadStart_ to aheadEnd_ are read from the stream and not yet
    // taken. Only the reader thread touches it.
    uint8_t* ahead_ = nullptr;
    uint64_t aheadStart_ = 0;
    uint64_t aheadEnd_ = 0;
    uint64_t bytesTaken_ = 0;
};
