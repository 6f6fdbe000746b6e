// The input side of Apple stream encryption: once an Apple server encrypts the whole RFB stream, its
// bytes arrive in records that this stream takes apart, decrypts, checks and hands on as plain bytes.
//
// Record on the wire: U16 encrypted length a, then a bytes of AES-128-CBC ciphertext (the chain runs
// on from record to record). Decrypted: U16 data length n, n data bytes, filler, and the SHA-1 of the
// big-endian U32 record number followed by the first a - 20 bytes. The first record is number 0.
//
// A record that cannot be valid (a below 22, above 32800 or not whole AES blocks; n above 32768 or
// beyond the record; a digest that does not match) makes `read` answer NResultFail: the stream is
// then out of step for good and the session ends the connection. Source failures pass unchanged.
//
// Threads: one reader (the session thread); `cancel` may come from any thread and cancels the source,
// so a blocked wait returns. Lifetime: reference counted; holds the source and the cryptor.
#pragma once

#include <cstdint>

#include "foundation/NStream.h"

class NAESCryptorCBC;
class NSHA;

class RFBAppleEncryptedInputStream : public NInputStream {
    N_OBJECT(RFBAppleEncryptedInputStream)
public:
    static constexpr uint32_t kMaxEncryptedLength = 32800;
    static constexpr uint32_t kMaxDataLength = 32768;
    static constexpr uint32_t kOutputCapacity = 65600;
    // Length field, data length field and digest: the least a record can hold.
    static constexpr uint32_t kMinEncryptedLength = 22;
    static constexpr uint32_t kDigestLength = 20;

    // Null without a source or a cryptor.
    static NRef<RFBAppleEncryptedInputStream> streamWithSource(NInputStream* source, NAESCryptorCBC* cryptor);

    void* cast(const char* token) override;

    // Plain bytes waiting: 0 at once; otherwise the source's wait.
    NResult waitForDataWithTimeout(double seconds) override;
    // Delivers waiting plain bytes, taking in at most one record first when fewer than `length` wait;
    // 0 with a count of 0 while a record is still incomplete (or held no data).
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    void setTimeout(double seconds) override;
    NRef<MRunLoopSource> nativeSource() override;
    void cancel() override;

    // The number of the next record expected.
    uint32_t sequenceNumber();

protected:
    RFBAppleEncryptedInputStream(NInputStream* source, NAESCryptorCBC* cryptor);
    ~RFBAppleEncryptedInputStream() override;

private:
    // Reads toward `wanted` bytes of the packet buffer: 0 when they are all there, NResultEmpty when
    // the source has nothing more now, or the source's failure.
    NResult fillPacket(uint32_t wanted);
    // Takes in one record: 0 (record complete and accepted, or still incomplete), or a failure.
    NResult takeInRecord();
    NResult acceptRecord(uint32_t encryptedLength);
    uint64_t deliver(void* buffer, uint64_t length);
    // Logs the reason and leaves the stream failed for good (it is out of step with the server).
    NResult refuse(const char* reason);

    NRef<NInputStream> source_;
    NRef<NAESCryptorCBC> cryptor_;
    NRef<NSHA> digester_;
    uint8_t* packet_;  // 2 + kMaxEncryptedLength bytes
    uint32_t packetFill_ = 0;
    uint8_t* output_;  // kOutputCapacity bytes
    uint32_t outputCount_ = 0;
    uint32_t sequence_ = 0;
    bool broken_ = false;
};
