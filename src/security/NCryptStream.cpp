#include "security/NCryptStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NRandom.h"
#include "security/NAESCryptor.h"

namespace {

constexpr char kNCryptStreamTag[] = "NCryptStream";
constexpr uint64_t kBlock = 16;
constexpr uint64_t kHeaderShare = 14;
// The most ciphertext in one write to the destination: eight whole chunks and the opening block.
constexpr uint64_t kFramesPerWrite = 8 * 32768 + kBlock;

// A new CBC cryptor with the first 16 bytes of key and a zero IV; null (logged for the stream) for
// a short or missing key.
NRef<NAESCryptorCBC> cryptorForKey(NData* key, const void* stream) {
    NRef<NAESCryptorCBC> cryptor;
    if (key && key->length() >= 16) cryptor = NAESCryptorCBC::cryptorWithKey(key->bytes(), 128, nullptr);
    if (!cryptor)
        nlog(kNCryptStreamTag, stream, kNLogLevelWarn, "refusing a key of [%llu] bytes.",
             key ? static_cast<unsigned long long>(key->length()) : 0ull);
    return cryptor;
}

uint64_t frameLength(uint64_t n) {
    return kBlock * ((n + 2 + kBlock - 1) / kBlock);
}

}  // namespace

// ---- output ----

NCryptOutputStream::NCryptOutputStream(NOutputStream* destination)
    : destination_(destination), frame_(NMutableData::dataWithCapacity(kFramesPerWrite)) {
    if (destination) destinationAsync_ = ncast<MOutputStreamAsyncWrite>(destination);
    nlog(kNCryptStreamTag, this, kNLogLevelDebug, "ctor.");
}

NCryptOutputStream::~NCryptOutputStream() {
    // The frame held ciphertext only; the key schedule goes with the cryptor.
    nlog(kNCryptStreamTag, this, kNLogLevelDebug, "dtor.");
}

void* NCryptOutputStream::cast(const char* token) {
    N_CAST_AS(NCryptOutputStream)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamAsyncWrite)
    N_CAST_AS(MSubstreamInfo)
    return nullptr;
}

NResult NCryptOutputStream::setKey(NData* key) {
    NRef<NAESCryptorCBC> cryptor = cryptorForKey(key, this);
    if (!cryptor) return NResultInvalidArguments;
    NLockGuard guard(cryptLock_);
    encryptor_ = cryptor;
    return NResultOK;
}

NResult NCryptOutputStream::encodeChunk(const uint8_t* bytes, uint64_t n, NMutableData* frame) {
    uint64_t start = frame->length();
    uint64_t size = frameLength(n) + (openingBlockDue_ ? kBlock : 0);
    frame->setLength(start + size);
    uint8_t* out = frame->mutableBytes() + start;
    uint8_t work[kBlock];

    // The random bytes come first, so that a failing generator leaves nothing half-made.
    uint64_t headerShare = n < kHeaderShare ? n : kHeaderShare;
    uint64_t tail = (n - headerShare) % kBlock;
    uint8_t opening[kBlock], filler[kBlock];
    if ((openingBlockDue_ && nrandomBytes(opening, kBlock) != 0) ||
        (tail > 0 && nrandomBytes(filler, kBlock - tail) != 0)) {
        frame->setLength(start);
        return NResultFail;
    }

    if (openingBlockDue_) {
        encryptor_->encryptBytes(opening, kBlock, out);
        out += kBlock;
        openingBlockDue_ = false;
    }

    // Header block: the length and the first bytes; the filler after them carries no meaning.
    memset(work, 0, kBlock);
    work[0] = static_cast<uint8_t>(n >> 8);
    work[1] = static_cast<uint8_t>(n);
    memcpy(work + 2, bytes, headerShare);
    encryptor_->encryptBytes(work, kBlock, out);
    out += kBlock;

    // Whole body blocks go straight from the caller's bytes into the frame.
    const uint8_t* rest = bytes + headerShare;
    uint64_t whole = (n - headerShare) - tail;
    if (whole > 0) {
        encryptor_->encryptBytes(rest, static_cast<int64_t>(whole), out);
        out += whole;
        rest += whole;
    }
    if (tail > 0) {
        memcpy(work, rest, tail);
        memcpy(work + tail, filler, kBlock - tail);
        encryptor_->encryptBytes(work, kBlock, out);
    }
    return NResultOK;
}

NResult NCryptOutputStream::write(const void* bytes, uint64_t length) {
    NLockGuard guard(cryptLock_);
    if (length == 0) return NResultOK;
    if (!encryptor_) {
        nlog(kNCryptStreamTag, this, kNLogLevelWarn, "writing before a key is set.");
        return NResultNotReady;
    }
    if (!bytes) return NResultInvalidArguments;
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    uint64_t remaining = length;
    NResult status = NResultOK;
    while (remaining > 0) {
        // Several chunks go to the destination in one write, so a long write costs few calls.
        frame_->setLength(0);
        uint64_t taken = 0;
        while (remaining > taken && frame_->length() + frameLength(kMaxChunk) + kBlock <= kFramesPerWrite) {
            uint64_t n = std::min(remaining - taken, kMaxChunk);
            status = encodeChunk(at + taken, n, frame_.get());
            if (status < 0) break;
            taken += n;
        }
        if (taken == 0) break;
        // The destination writes without the lock; writes come from one thread at a time.
        NRef<NOutputStream> destination = destination_;
        guard.unlock();
        NResult written = destination ? destination->write(frame_->bytes(), frame_->length()) : NResultFail;
        guard.relock();
        if (written < 0) return written;
        addBytesWritten(taken);
        at += taken;
        remaining -= taken;
        if (status < 0) break;
    }
    return status;
}

NResult NCryptOutputStream::writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                       Completion* completion) {
    NLockGuard guard(cryptLock_);
    if (!destinationAsync_) return NResultNotImplemented;
    if (!encryptor_) {
        nlog(kNCryptStreamTag, this, kNLogLevelWarn, "writing before a key is set.");
        return NResultNotReady;
    }
    if (!bytes && length > 0) return NResultInvalidArguments;
    // All chunks of the write go to the destination as one run of bytes, so that its completion
    // reports the whole write once.
    NRef<NMutableData> frames = NMutableData::dataWithCapacity(length + 16 * (length / kMaxChunk + 2));
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    for (uint64_t remaining = length; remaining > 0;) {
        uint64_t n = remaining < kMaxChunk ? remaining : kMaxChunk;
        NResult status = encodeChunk(at, n, frames.get());
        if (status < 0) return status;
        at += n;
        remaining -= n;
    }
    NResult status = destinationAsync_->writeAsync(runLoop, frames->bytes(), frames->length(), completion);
    if (status >= 0) addBytesWritten(length);
    return status;
}

void NCryptOutputStream::cancelAsyncWrite() {
    NLockGuard guard(cryptLock_);
    if (destinationAsync_) destinationAsync_->cancelAsyncWrite();
}

void NCryptOutputStream::cancel() {
    NOutputStream::cancel();
    NRef<NOutputStream> destination;
    {
        NLockGuard guard(cryptLock_);
        destination = destination_;
    }
    if (destination) destination->cancel();
}

NRef<NStream> NCryptOutputStream::substream() {
    NLockGuard guard(cryptLock_);
    return NRef<NStream>(destination_.get());
}

// ---- input ----

NCryptInputStream::NCryptInputStream(NInputStream* source) : source_(source), ring_(kRingSize) {
    nlog(kNCryptStreamTag, this, kNLogLevelDebug, "ctor.");
}

NCryptInputStream::~NCryptInputStream() {
    // Decrypted bytes may still sit in the block buffer.
    volatile uint8_t* wipe = block_;
    for (uint64_t i = 0; i < kBlock; i++) wipe[i] = 0;
    nlog(kNCryptStreamTag, this, kNLogLevelDebug, "dtor.");
}

void* NCryptInputStream::cast(const char* token) {
    N_CAST_AS(NCryptInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MSubstreamInfo)
    return nullptr;
}

NResult NCryptInputStream::setKey(NData* key) {
    NRef<NAESCryptorCBC> cryptor = cryptorForKey(key, this);
    if (!cryptor) return NResultInvalidArguments;
    NLockGuard guard(cryptLock_);
    decryptor_ = cryptor;
    return NResultOK;
}

NResult NCryptInputStream::fillBuffer() {
    if (ring_.length() > 0) return NResultOK;
    if (!source_) return NResultEOF;
    // The ring is empty: start it over so that the whole block lies free in one piece.
    ring_.reset();
    NResult status = NResultOK;
    while (ring_.freeSpace() > 0) {
        uint64_t count = 0;
        status = source_->read(ring_.writePointer(), ring_.contiguousWriteLength(), &count);
        if (count > 0) ring_.advanceWritePosition(static_cast<int64_t>(count));
        if (status != NResultOK || count == 0) break;
    }
    // Bytes that came before the source's end or failure are used first; the source answers the
    // same status again once they are.
    if (status < 0 && ring_.length() > 0) status = NResultOK;
    // A source that answers success without bytes has nothing now either.
    if (status == NResultOK && ring_.length() == 0) status = NResultSocketEmpty;
    return status;
}

uint64_t NCryptInputStream::takeIntoBlock(uint64_t limit) {
    uint64_t n = kBlock - fill_;
    if (limit < n) n = limit;
    if (ring_.length() < n) n = ring_.length();
    ring_.read(block_ + fill_, n);
    fill_ += static_cast<uint32_t>(n);
    return n;
}

NResult NCryptInputStream::readHeaderBlock() {
    NResult status = fillBuffer();
    if (status < 0) return status;
    takeIntoBlock(kBlock);
    if (fill_ < kBlock) return status;
    decryptor_->decryptBytes(block_, kBlock, nullptr);
    fill_ = 0;
    readOffset_ = 0;
    if (discardNextBlock_) {
        // The opening block: random bytes that only start the chain.
        discardNextBlock_ = false;
        available_ = 0;
        return status;
    }
    uint64_t length = (uint64_t{block_[0]} << 8) | block_[1];
    readOffset_ = 2;
    if (length <= kHeaderShare) {
        available_ = static_cast<uint32_t>(length);
    } else {
        available_ = kHeaderShare;
        needHeader_ = false;
        uint64_t body = length - kHeaderShare;
        remaining_ = kBlock * ((body + kBlock - 1) / kBlock);
        lastBlockValid_ = static_cast<uint32_t>(body % kBlock == 0 ? kBlock : body % kBlock);
    }
    return status;
}

bool NCryptInputStream::decryptWholeBlocks(uint8_t* out, uint64_t room, uint64_t* delivered) {
    // Whole blocks of the chunk's body that the caller has room for go from the ring straight into
    // the caller's buffer in one run of the cipher; a last block that is only partly the chunk's
    // bytes goes through the block buffer, which keeps its filler away from the caller.
    uint64_t n = remaining_;
    if (lastBlockValid_ != kBlock) n -= kBlock;
    n = std::min({n, ring_.contiguousReadLength(), room}) & ~(kBlock - 1);
    if (n == 0) return false;
    decryptor_->decryptBytes(ring_.readPointer(), static_cast<int64_t>(n), out);
    ring_.consume(static_cast<int64_t>(n));
    remaining_ -= n;
    *delivered += n;
    if (remaining_ == 0) needHeader_ = true;
    return true;
}

NResult NCryptInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    NLockGuard guard(cryptLock_);
    NResult status = NResultOK;
    uint64_t delivered = 0;
    if (length > 0 && !decryptor_) {
        nlog(kNCryptStreamTag, this, kNLogLevelWarn, "reading before a key is set.");
        status = NResultNotReady;
    } else if (length > 0 && !buffer) {
        status = NResultInvalidArguments;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (status >= 0 && delivered < length) {
        if (available_ > 0) {
            uint64_t n = length - delivered;
            if (available_ < n) n = available_;
            memcpy(out + delivered, block_ + readOffset_, n);
            readOffset_ += static_cast<uint32_t>(n);
            available_ -= static_cast<uint32_t>(n);
            delivered += n;
        } else if (needHeader_) {
            status = readHeaderBlock();
        } else if (remaining_ == 0) {
            needHeader_ = true;
        } else {
            status = fillBuffer();
            if (status < 0) break;
            if (fill_ == 0 && decryptWholeBlocks(out + delivered, length - delivered, &delivered)) continue;
            remaining_ -= takeIntoBlock(remaining_);
            if (fill_ == kBlock) {
                decryptor_->decryptBytes(block_, kBlock, nullptr);
                readOffset_ = 0;
                available_ = remaining_ > 0 ? static_cast<uint32_t>(kBlock) : lastBlockValid_;
                fill_ = 0;
                if (remaining_ == 0) needHeader_ = true;
            }
        }
    }
    if (count) *count = delivered;
    if (delivered > 0) {
        // Bytes delivered are never lost behind a status: the end or a failure of the source shows
        // on the next read, which meets it again.
        addBytesRead(delivered);
        return NResultOK;
    }
    // Nothing asked for, or nothing could be had now.
    return status == NResultOK ? NResultSocketEmpty : status;
}

NResult NCryptInputStream::waitForDataWithTimeout(double seconds) {
    if (isCancelled()) return NResultCancelled;
    NRef<NInputStream> source;
    {
        NLockGuard guard(cryptLock_);
        // Decrypted bytes, or enough ciphertext to finish a block, can be read without the source.
        if (available_ > 0 || ring_.length() + fill_ >= kBlock) return NResultOK;
        source = source_;
    }
    if (!source) return NResultEOF;
    return source->waitForDataWithTimeout(seconds);
}

NRef<MRunLoopSource> NCryptInputStream::nativeSource() {
    NLockGuard guard(cryptLock_);
    return source_ ? source_->nativeSource() : nullptr;
}

void NCryptInputStream::cancel() {
    NInputStream::cancel();
    NRef<NInputStream> source;
    {
        NLockGuard guard(cryptLock_);
        source = source_;
    }
    if (source) source->cancel();
}

NRef<NStream> NCryptInputStream::substream() {
    NLockGuard guard(cryptLock_);
    return NRef<NStream>(source_.get());
}
