#include "rfb/RFBNetworkSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "rfb/RFBAppleEncryptedInputStream.h"
#include "security/NAESCryptor.h"

namespace {

constexpr char kRFBNetworkSourceTag[] = "RFBNetworkSource";
// Doubling starts here, so small requests still get a power of two.
constexpr uint64_t kSmallestGrowth = 8;

uint64_t grownSize(uint64_t length) {
    uint64_t size = kSmallestGrowth;
    while (size < length) size *= 2;
    return size;
}

// Bytes read ahead from a stream, then the stream itself: what a stream put over the source must
// read once the source has read past the point where that stream begins.
class RFBPrefixedInputStream : public NInputStream {
    N_OBJECT(RFBPrefixedInputStream)
public:
    RFBPrefixedInputStream(const uint8_t* prefix, uint64_t length, NInputStream* source)
        : prefix_(prefix, prefix + length), source_(source) {}
    void* cast(const char* token) override {
        N_CAST_AS(RFBPrefixedInputStream)
        return NInputStream::cast(token);
    }
    NResult waitForDataWithTimeout(double seconds) override {
        return taken_ < prefix_.size() ? NResultOK : source_->waitForDataWithTimeout(seconds);
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        if (taken_ >= prefix_.size()) return source_->read(buffer, length, count);
        uint64_t n = std::min<uint64_t>(length, prefix_.size() - taken_);
        std::memcpy(buffer, prefix_.data() + taken_, n);
        taken_ += n;
        if (count) *count = n;
        return NResultOK;
    }
    void setTimeout(double seconds) override {
        NInputStream::setTimeout(seconds);
        source_->setTimeout(seconds);
    }
    NRef<MRunLoopSource> nativeSource() override { return source_->nativeSource(); }
    void cancel() override {
        source_->cancel();
        NInputStream::cancel();
    }

private:
    std::vector<uint8_t> prefix_;
    uint64_t taken_ = 0;
    NRef<NInputStream> source_;
};

}  // namespace

NRef<RFBNetworkSource> RFBNetworkSource::sourceWithStream(NInputStream* source) {
    if (!source) return nullptr;
    return NRef<RFBNetworkSource>::adoptNew(new RFBNetworkSource(source));
}

RFBNetworkSource::RFBNetworkSource(NInputStream* source) : source_(source) {
    networkBuffer_ = static_cast<uint8_t*>(std::malloc(kInitialBufferSize));
    if (networkBuffer_) networkBufferSize_ = kInitialBufferSize;
    (void)allocateZlibBuffer(kInitialBufferSize);  // fails only when memory runs out; growth retries
    ahead_ = static_cast<uint8_t*>(std::malloc(kReadAheadSize));  // without it, reads go straight through
}

RFBNetworkSource::~RFBNetworkSource() {
    std::free(ahead_);
    std::free(networkBuffer_);
    std::free(zlibBuffer_);
}

void* RFBNetworkSource::cast(const char* token) {
    N_CAST_AS(RFBNetworkSource)
    return NInputStream::cast(token);
}

NRef<NInputStream> RFBNetworkSource::sourceStream() {
    std::lock_guard<std::mutex> guard(sourceLock_);
    return source_;
}

uint64_t RFBNetworkSource::takeAhead(uint8_t* out, uint64_t length) {
    uint64_t n = std::min(length, aheadEnd_ - aheadStart_);
    if (n) std::memcpy(out, ahead_ + aheadStart_, n);
    aheadStart_ += n;
    return n;
}

NResult RFBNetworkSource::readFullyFrom(NInputStream* source, uint8_t* out, uint64_t length) {
    const int64_t deadline = deadline_.load();
    if (deadline == 0) return source->readFully(out, length, nullptr);
    const double left = double(deadline - NClock::monotonicMicroseconds()) / 1e6;
    if (left <= 0) return NResultTimeout;
    const double usual = source->timeout();
    if (usual > 0 && left >= usual) return source->readFully(out, length, nullptr);
    // Only this thread reads, so the stream's own time-out can be narrowed for this one read.
    source->setTimeout(left);
    NResult r = source->readFully(out, length, nullptr);
    source->setTimeout(usual);
    return r;
}

NResult RFBNetworkSource::readExactly(void* buffer, uint64_t length) {
    bytesTaken_ += length;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t taken = takeAhead(out, length);
    uint64_t remaining = length - taken;
    if (remaining == 0) return NResultOK;
    NRef<NInputStream> source = sourceStream();
    if (!ahead_ || remaining >= kReadAheadSize) return readFullyFrom(source.get(), out + taken, remaining);
    // The bytes asked for, waiting as needed, then whatever else the stream holds right now.
    aheadStart_ = aheadEnd_ = 0;
    NResult r = readFullyFrom(source.get(), ahead_, remaining);
    if (r.failed()) return r;
    uint64_t more = 0;
    if (source->read(ahead_ + remaining, kReadAheadSize - remaining, &more) != NResultOK) more = 0;
    aheadEnd_ = remaining + more;
    takeAhead(out + taken, remaining);
    return NResultOK;
}

NResult RFBNetworkSource::grow(uint8_t** buffer, uint64_t* size, uint64_t length, bool isZlib) {
    if (*size >= length && *buffer) return NResultOK;
    if (length > kMaxBufferSize) return NResultOverflow;
    uint64_t newSize = grownSize(length);
    auto* grown = static_cast<uint8_t*>(std::realloc(*buffer, newSize));
    if (!grown) return NResultFail;
    *buffer = grown;
    *size = newSize;
    if (isZlib) {
        nlog(kRFBNetworkSourceTag, this, kNLogLevelDebug, "zlib buffer reallocated, size %ld (%p - %p).",
             long(newSize), grown, grown + newSize);
    } else {
        nlog(kRFBNetworkSourceTag, this, kNLogLevelDebug, "network buffer reallocated, length %d",
             int(newSize));
    }
    return NResultOK;
}

NResult RFBNetworkSource::ensureNetworkBuffer(uint64_t length) {
    return grow(&networkBuffer_, &networkBufferSize_, length, false);
}

NResult RFBNetworkSource::ensureZlibBuffer(uint64_t length) {
    return grow(&zlibBuffer_, &zlibBufferSize_, length, true);
}

NResult RFBNetworkSource::allocateZlibBuffer(uint64_t size) {
    if (zlibBuffer_) {
        nlog(kRFBNetworkSourceTag, this, kNLogLevelDebug, "zlib buffer already allocated.");
        return NResultFail;
    }
    if (size > kMaxBufferSize) return NResultOverflow;
    zlibBuffer_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!zlibBuffer_) return NResultFail;
    zlibBufferSize_ = size;
    nlog(kRFBNetworkSourceTag, this, kNLogLevelDebug, "zlib buffer allocated, size %ld.", long(size));
    return NResultOK;
}

NResult RFBNetworkSource::enableDecryption(NAESCryptorCBC* cryptor) {
    std::lock_guard<std::mutex> guard(sourceLock_);
    if (decrypting_ || !cryptor) return NResultFail;
    // Bytes read ahead are the encrypted stream's first bytes.
    NRef<NInputStream> under = source_;
    if (aheadEnd_ > aheadStart_) {
        under = nnew<RFBPrefixedInputStream>(ahead_ + aheadStart_, aheadEnd_ - aheadStart_, source_.get());
        aheadStart_ = aheadEnd_ = 0;
    }
    NRef<RFBAppleEncryptedInputStream> decrypting =
        RFBAppleEncryptedInputStream::streamWithSource(under.get(), cryptor);
    if (!decrypting) return NResultFail;
    source_ = std::move(decrypting);
    decrypting_ = true;
    return NResultOK;
}

NResult RFBNetworkSource::waitForDataWithTimeout(double seconds) {
    if (aheadEnd_ > aheadStart_) return NResultOK;
    return sourceStream()->waitForDataWithTimeout(seconds);
}

NResult RFBNetworkSource::read(void* buffer, uint64_t length, uint64_t* count) {
    if (aheadEnd_ > aheadStart_) {
        uint64_t n = takeAhead(static_cast<uint8_t*>(buffer), length);
        bytesTaken_ += n;
        if (count) *count = n;
        return NResultOK;
    }
    uint64_t n = 0;
    NResult r = sourceStream()->read(buffer, length, &n);
    bytesTaken_ += n;
    if (count) *count = n;
    return r;
}

void RFBNetworkSource::setTimeout(double seconds) {
    NInputStream::setTimeout(seconds);
    sourceStream()->setTimeout(seconds);
}

NRef<MRunLoopSource> RFBNetworkSource::nativeSource() {
    return sourceStream()->nativeSource();
}

void RFBNetworkSource::cancel() {
    sourceStream()->cancel();
    NInputStream::cancel();
}
