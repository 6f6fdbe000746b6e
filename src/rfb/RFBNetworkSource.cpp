#include "rfb/RFBNetworkSource.h"

#include <cstdlib>

#include "foundation/core/NLog.h"
#include "rfb/RFBAppleEncryptedInputStream.h"
#include "security/NAESCryptor.h"

namespace {

constexpr char kTag[] = "RFBNetworkSource";
// Doubling starts here, so small requests still get a power of two.
constexpr uint64_t kSmallestGrowth = 8;

uint64_t grownSize(uint64_t length) {
    uint64_t size = kSmallestGrowth;
    while (size < length) size *= 2;
    return size;
}

}  // namespace

NRef<RFBNetworkSource> RFBNetworkSource::sourceWithStream(NInputStream* source) {
    if (!source) return nullptr;
    return NRef<RFBNetworkSource>::adoptNew(new RFBNetworkSource(source));
}

RFBNetworkSource::RFBNetworkSource(NInputStream* source) : source_(source) {
    networkBuffer_ = static_cast<uint8_t*>(std::malloc(kInitialBufferSize));
    if (networkBuffer_) networkBufferSize_ = kInitialBufferSize;
    (void)allocateZlibBuffer(kInitialBufferSize);  // fails only when memory runs out; growth retries
}

RFBNetworkSource::~RFBNetworkSource() {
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

NResult RFBNetworkSource::readExactly(void* buffer, uint64_t length) {
    return sourceStream()->readFully(buffer, length, nullptr);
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
        nlog(kTag, this, kNLogLevelDebug, "zlib buffer reallocated, size %ld (%p - %p).", long(newSize),
             grown, grown + newSize);
    } else {
        nlog(kTag, this, kNLogLevelDebug, "network buffer reallocated, length %d", int(newSize));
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
        nlog(kTag, this, kNLogLevelDebug, "zlib buffer already allocated.");
        return NResultFail;
    }
    if (size > kMaxBufferSize) return NResultOverflow;
    zlibBuffer_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!zlibBuffer_) return NResultFail;
    zlibBufferSize_ = size;
    nlog(kTag, this, kNLogLevelDebug, "zlib buffer allocated, size %ld.", long(size));
    return NResultOK;
}

NResult RFBNetworkSource::enableDecryption(NAESCryptorCBC* cryptor) {
    std::lock_guard<std::mutex> guard(sourceLock_);
    if (decrypting_ || !cryptor) return NResultFail;
    NRef<RFBAppleEncryptedInputStream> decrypting =
        RFBAppleEncryptedInputStream::streamWithSource(source_.get(), cryptor);
    if (!decrypting) return NResultFail;
    source_ = std::move(decrypting);
    decrypting_ = true;
    return NResultOK;
}

NResult RFBNetworkSource::waitForDataWithTimeout(double seconds) {
    return sourceStream()->waitForDataWithTimeout(seconds);
}

NResult RFBNetworkSource::read(void* buffer, uint64_t length, uint64_t* count) {
    return sourceStream()->read(buffer, length, count);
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
