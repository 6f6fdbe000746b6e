#include "rfb/RFBAppleEncryptedInputStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/core/NLog.h"
#include "rfb/RFBWire.h"
#include "security/NAESCryptor.h"
#include "security/NSHA.h"

namespace {

constexpr char kRFBAppleEncryptedInputStreamTag[] = "RFBAppleEncryptedInputStream";
constexpr uint32_t kLengthFieldSize = 2;
constexpr uint32_t kInputStreamAESBlockSize = 16;
constexpr uint32_t kInputStreamSHA1Bits = 160;

}  // namespace

NRef<RFBAppleEncryptedInputStream> RFBAppleEncryptedInputStream::streamWithSource(NInputStream* source,
                                                                                  NAESCryptorCBC* cryptor) {
    if (!source || !cryptor) return nullptr;
    return NRef<RFBAppleEncryptedInputStream>::adoptNew(new RFBAppleEncryptedInputStream(source, cryptor));
}

RFBAppleEncryptedInputStream::RFBAppleEncryptedInputStream(NInputStream* source, NAESCryptorCBC* cryptor)
    : source_(source),
      cryptor_(cryptor),
      digester_(nnew<NSHA>(kInputStreamSHA1Bits)),
      packet_(static_cast<uint8_t*>(std::calloc(kLengthFieldSize + kMaxEncryptedLength, 1))),
      output_(static_cast<uint8_t*>(std::calloc(kOutputCapacity, 1))) {
    NInputStream::setTimeout(source->timeout());
    nlog(kRFBAppleEncryptedInputStreamTag, this, kNLogLevelDebug, "constructor.");
}

RFBAppleEncryptedInputStream::~RFBAppleEncryptedInputStream() {
    nlog(kRFBAppleEncryptedInputStreamTag, this, kNLogLevelDebug, "destructor.");
    std::free(packet_);
    std::free(output_);
}

void* RFBAppleEncryptedInputStream::cast(const char* token) {
    N_CAST_AS(RFBAppleEncryptedInputStream)
    return NInputStream::cast(token);
}

void RFBAppleEncryptedInputStream::setTimeout(double seconds) {
    NInputStream::setTimeout(seconds);
    source_->setTimeout(seconds);
}

NRef<MRunLoopSource> RFBAppleEncryptedInputStream::nativeSource() {
    return source_->nativeSource();
}

void RFBAppleEncryptedInputStream::cancel() {
    // The source first and without our lock: a reader blocked in the source's wait must return.
    source_->cancel();
    NInputStream::cancel();
}

uint32_t RFBAppleEncryptedInputStream::sequenceNumber() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return sequence_;
}

NResult RFBAppleEncryptedInputStream::waitForDataWithTimeout(double seconds) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (outputCount_ > 0) return NResultOK;
    }
    if (isCancelled()) return NResultCancelled;
    return source_->waitForDataWithTimeout(seconds);
}

NResult RFBAppleEncryptedInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!packet_ || !output_ || broken_) return NResultFail;
    if (isCancelled()) return NResultCancelled;
    if (outputCount_ < length) {
        NResult taken = takeInRecord();
        // Bytes already accepted go out first; the failure comes again with the next call.
        if (taken.failed() && outputCount_ == 0) return taken;
    }
    uint64_t delivered = deliver(buffer, length);
    addBytesRead(delivered);
    if (count) *count = delivered;
    return NResultOK;
}

uint64_t RFBAppleEncryptedInputStream::deliver(void* buffer, uint64_t length) {
    uint64_t n = std::min<uint64_t>(length, outputCount_);
    if (n == 0) return 0;
    std::memcpy(buffer, output_, n);
    std::memmove(output_, output_ + n, outputCount_ - n);
    outputCount_ -= static_cast<uint32_t>(n);
    return n;
}

NResult RFBAppleEncryptedInputStream::fillPacket(uint32_t wanted) {
    while (packetFill_ < wanted) {
        uint64_t got = 0;
        NResult r = source_->read(packet_ + packetFill_, wanted - packetFill_, &got);
        if (r == NResultEmpty || (r.isOK() && got == 0)) return NResultEmpty;
        if (r.failed()) return r;
        packetFill_ += static_cast<uint32_t>(std::min<uint64_t>(got, wanted - packetFill_));
    }
    return NResultOK;
}

NResult RFBAppleEncryptedInputStream::refuse(const char* reason) {
    nlog(kRFBAppleEncryptedInputStreamTag, this, kNLogLevelWarn, "%s", reason);
    broken_ = true;
    return NResultFail;
}

NResult RFBAppleEncryptedInputStream::takeInRecord() {
    NResult r = fillPacket(kLengthFieldSize);
    if (r == NResultEmpty) return NResultOK;  // the rest comes with a later call
    if (r.failed()) return r;
    uint32_t encryptedLength = rfbReadU16(packet_);
    if (encryptedLength > kMaxEncryptedLength) {
        return refuse("invalid encrypted packet size!");
    }
    // A record shorter than its fixed fields, or not made of whole cipher blocks, was not made by a
    // peer that speaks this framing: decrypting it would read fields that are not there.
    if (encryptedLength < kMinEncryptedLength || encryptedLength % kInputStreamAESBlockSize != 0) {
        return refuse("invalid encrypted packet size!");
    }
    r = fillPacket(kLengthFieldSize + encryptedLength);
    if (r == NResultEmpty) return NResultOK;
    if (r.failed()) return r;
    return acceptRecord(encryptedLength);
}

NResult RFBAppleEncryptedInputStream::acceptRecord(uint32_t encryptedLength) {
    uint8_t* body = packet_ + kLengthFieldSize;
    cryptor_->decryptBytes(body, encryptedLength, body);
    uint32_t dataLength = rfbReadU16(body);
    if (dataLength > kMaxDataLength || dataLength + kMinEncryptedLength > encryptedLength) {
        return refuse("invalid decrypted packet size!");
    }
    uint8_t counter[4];
    RFBWirePacker(counter, sizeof counter).u32(sequence_);
    uint8_t digest[kDigestLength];
    digester_->reset();
    (void)digester_->update(counter, sizeof counter);  // a SHA-1 digester accepts every update
    (void)digester_->update(body, encryptedLength - kDigestLength);
    if (digester_->finishInto(digest, sizeof digest).failed() ||
        std::memcmp(digest, body + encryptedLength - kDigestLength, kDigestLength) != 0) {
        return refuse("encrypted stream corruption!");
    }
    ++sequence_;
    if (uint64_t(outputCount_) + dataLength > kOutputCapacity) {
        return refuse("buffer overflow.");
    }
    std::memcpy(output_ + outputCount_, body + kLengthFieldSize, dataLength);
    outputCount_ += dataLength;
    packetFill_ = 0;
    return NResultOK;
}
