// Streams that carry a byte stream in AES-128-CBC: NCryptOutputStream encrypts what is written to it
// into a destination stream, NCryptInputStream decrypts a source stream. Both directions chain one
// CBC run through the whole stream, starting from a zero IV; the session gives both the same key.
//
// Wire form of one direction:
//   - once, before the first chunk: one block of 16 random bytes (the reader drops it);
//   - per chunk of n bytes (1 to 32766 when written; the reader takes 0 to 65535): a header block
//     with n as 16-bit big-endian and the first min(n, 14) bytes, then the following whole 16-byte
//     groups of the chunk, then, when 1 to 15 bytes remain, a last block of those bytes filled up
//     with random bytes. A chunk takes 16 x ceil((n + 2) / 16) bytes.
// The framing carries no integrity check: corrupt ciphertext decrypts to wrong lengths and bytes.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"
#include "foundation/containers/NRingBuffer.h"
#include "foundation/core/NLock.h"

class NAESCryptorCBC;
class NData;
class NMutableData;

class NCryptOutputStream final : public NOutputStream, public MOutputStreamAsyncWrite, public MSubstreamInfo {
    N_OBJECT(NCryptOutputStream)
public:
    // The most plaintext bytes in one chunk: with its 2-byte length it fills at most 32768 bytes.
    static constexpr uint64_t kMaxChunk = 32766;

    explicit NCryptOutputStream(NOutputStream* destination);
    void* cast(const char* token) override;

    // The first 16 bytes of key become the AES-128 key; the chain starts again from a zero IV (the
    // framing goes on as it was). 0, or NResultInvalidArguments for a key shorter than 16 bytes (nothing
    // changes then).
    NResult setKey(NData* key);

    // Encrypts the bytes into the destination in chunks of at most 32766 bytes, up to eight chunks
    // in one write of the destination: 0, or the first failure of the destination (writes before
    // it stay written; the stream is then spent).
    // NResultNotReady before a key is set. The caller's bytes are not changed.
    NResult write(const void* bytes, uint64_t length) override;
    // Encodes all chunks at once and hands them to the destination's asynchronous write as one run
    // of bytes, so the completion is called once: 0 or the destination's status; NResultNotImplemented when
    // the destination cannot write asynchronously, NResultNotReady before a key is set.
    NResult writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                       Completion* completion) override;
    void cancelAsyncWrite() override;
    // Marks this stream cancelled and cancels the destination.
    void cancel() override;
    NRef<NStream> substream() override;

protected:
    ~NCryptOutputStream() override;

private:
    // Appends the frame of one chunk of n (1 to 32766) bytes to `frame`: 0, or NResultFail when no random
    // bytes can be had (nothing appended then).
    NResult encodeChunk(const uint8_t* bytes, uint64_t n, NMutableData* frame);

    NRecursiveLock cryptLock_;
    bool openingBlockDue_ = true;
    NRef<NAESCryptorCBC> encryptor_;
    NRef<NOutputStream> destination_;
    MOutputStreamAsyncWrite* destinationAsync_ = nullptr;  // part of destination_
    NRef<NMutableData> frame_;
};

class NCryptInputStream final : public NInputStream, public MSubstreamInfo {
    N_OBJECT(NCryptInputStream)
public:
    static constexpr uint64_t kRingSize = 262144;

    explicit NCryptInputStream(NInputStream* source);
    void* cast(const char* token) override;

    // As the output stream's: the decryption chain starts again from a zero IV.
    NResult setKey(NData* key);

    // Delivers up to length decrypted bytes: 0 with the count when any came; NResultEmpty when nothing can
    // be had now; the source's status (NResultEOF at its end, or a failure) when it ends or fails before a
    // byte is delivered. A read that delivers bytes and then meets the source's end or failure answers
    // 0 with them; the next read reports the status. NResultNotReady before a key is set.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    // 0 at once when decrypted bytes are waiting or a whole block of ciphertext is buffered; otherwise
    // the source's wait with the same time-out, outside the lock.
    NResult waitForDataWithTimeout(double seconds) override;
    // The source's run-loop source: a run loop watching this stream watches the source.
    NRef<MRunLoopSource> nativeSource() override;
    NRef<NStream> substream() override;
    // Marks this stream cancelled and cancels the source, so that a wait on it ends.
    void cancel() override;

protected:
    ~NCryptInputStream() override;

private:
    NResult readHeaderBlock();
    NResult fillBuffer();
    // Moves up to `limit` buffered ciphertext bytes into the block being collected.
    uint64_t takeIntoBlock(uint64_t limit);
    // Decrypts the buffered whole body blocks that fit `room` bytes into `out` and adds them to
    // *delivered; false when there are none.
    bool decryptWholeBlocks(uint8_t* out, uint64_t room, uint64_t* delivered);

    NRecursiveLock cryptLock_;
    bool discardNextBlock_ = true;
    NRef<NAESCryptorCBC> decryptor_;
    NRef<NInputStream> source_;
    NRingBuffer ring_;
    bool needHeader_ = true;
    uint32_t lastBlockValid_ = 16;
    uint64_t remaining_ = 0;
    uint8_t block_[16] = {};
    uint32_t fill_ = 0;
    uint32_t readOffset_ = 0;
    uint32_t available_ = 0;
};
