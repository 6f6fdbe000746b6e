#include "foundation/io/NGUnZipStream.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/NLogger.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NZLibHelper.h"

namespace {

constexpr const char* kNGUnZipStreamTag = "NGUnZipStream";
// Compressed bytes are taken from the source up to 64 KiB at a time. Inflated bytes go straight into
// the reader's buffer when it has room for at least kDirectMinimum of them; only waits (which must
// make bytes ready before anyone asks for them) and small reads go through the 16 KiB of the stream's
// own: a copy less for every byte, and zlib works best on a large output window.
constexpr uint64_t kInputSize = 64 * 1024;
constexpr uint64_t kOutputSize = 16 * 1024;
constexpr uint64_t kDirectMinimum = 4 * 1024;

bool isNothingYet(NResult result) {
    return result == NResultEmpty || result == NResultTimeout;
}

}  // namespace

struct NGUnZipStream::State {
    std::mutex readMutex;  // one reader at a time; never held by cancel
    std::atomic<NInputStream*> source{nullptr};
    z_stream z;
    bool ready = false;        // inflate is set up
    bool sourceEnded = false;  // the source (or the compressed length) is used up
    bool memberEnded = false;  // a gzip member ended; another may follow
    bool finished = false;     // the compressed stream ended
    NResult failure = NResultOK;
    int64_t compressedLeft = -1;
    uint64_t maximum = NGUnZipStream::kNoLimit;
    uint64_t inflated = 0;  // bytes inflated so far (delivered and pending)
    uint8_t input[kInputSize];
    uint64_t inPosition = 0, inLength = 0;
    // Where inflate writes: `output`, or the reader's buffer during a read that inflates straight
    // into it. The bytes made there lie at [outPosition, outLength) of it.
    uint8_t* target = output;
    uint64_t targetSize = kOutputSize;
    uint64_t outPosition = 0, outLength = 0;
    uint8_t output[kOutputSize];
};

NGUnZipStream::NGUnZipStream(int32_t mode) : mode_(mode), state_(new State) {
    std::memset(&state_->z, 0, sizeof(state_->z));
}

NGUnZipStream::~NGUnZipStream() {
    if (state_->ready) inflateEnd(&state_->z);
    if (source_) source_->release();
    delete state_;
}

NRef<NGUnZipStream> NGUnZipStream::streamWithMode(int32_t mode) {
    return NRef<NGUnZipStream>::adoptNew(new NGUnZipStream(mode));
}

void* NGUnZipStream::cast(const char* token) {
    N_CAST_AS(NGUnZipStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MSubstreamInfo)
    return nullptr;
}

NResult NGUnZipStream::setSourceStream(NInputStream* source) {
    std::lock_guard<std::mutex> guard(state_->readMutex);
    int bits = nzlibWindowBits(mode_);
    if (!source || bits == 0 || source_) return NResultInvalidArguments;
    int code = inflateInit2(&state_->z, bits);
    if (code != Z_OK) {
        nlog(kNGUnZipStreamTag, this, kNLogLevelInfo, "inflate init error %d.", code);
        return NResultZLibError;
    }
    state_->ready = true;
    source->retain();
    source_ = source;
    state_->source.store(source);
    return NResultOK;
}

void NGUnZipStream::setCompressedLength(int64_t length) {
    std::lock_guard<std::mutex> guard(state_->readMutex);
    state_->compressedLeft = length < 0 ? -1 : length;
}

void NGUnZipStream::setMaximumLength(uint64_t length) {
    std::lock_guard<std::mutex> guard(state_->readMutex);
    state_->maximum = length;
}

uint64_t NGUnZipStream::inflatedLength() {
    std::lock_guard<std::mutex> guard(state_->readMutex);
    return state_->inflated - (state_->outLength - state_->outPosition);
}

NRef<MRunLoopSource> NGUnZipStream::nativeSource() {
    NInputStream* source = state_->source.load();
    return source ? source->nativeSource() : nullptr;
}

NRef<NStream> NGUnZipStream::substream() {
    return NRef<NStream>(state_->source.load());
}

void NGUnZipStream::cancel() {
    // The source first: a reader waiting on it returns.
    if (NInputStream* source = state_->source.load()) source->cancel();
    NInputStream::cancel();
}

NResult NGUnZipStream::fail(NResult code, const char* what) {
    nlog(kNGUnZipStreamTag, this, kNLogLevelInfo, "%s [%d].", what, code.code());
    state_->failure = code;
    return code;
}

NResult NGUnZipStream::fillInput() {
    State& s = *state_;
    if (s.sourceEnded) return NResultEOF;
    if (s.compressedLeft == 0) {
        s.sourceEnded = true;
        return NResultEOF;
    }
    if (s.inPosition > 0) {
        std::memmove(s.input, s.input + s.inPosition, s.inLength - s.inPosition);
        s.inLength -= s.inPosition;
        s.inPosition = 0;
    }
    uint64_t want = kInputSize - s.inLength;
    if (s.compressedLeft > 0) want = std::min(want, static_cast<uint64_t>(s.compressedLeft));
    if (want == 0) return NResultOK;  // (the buffer is full; cannot happen while inflate keeps up)
    uint64_t count = 0;
    NResult result = source_->read(s.input + s.inLength, want, &count);
    if (result == NResultOK) {
        if (count == 0) return NResultEmpty;
        count = std::min(count, want);
        s.inLength += count;
        if (s.compressedLeft > 0) s.compressedLeft -= static_cast<int64_t>(count);
        return NResultOK;
    }
    if (result == NResultEOF) s.sourceEnded = true;
    return result;
}

NResult NGUnZipStream::produce(bool wait, int64_t deadline) {
    State& s = *state_;
    for (;;) {
        if (isCancelled()) return NResultCancelled;
        if (s.outPosition < s.outLength) return NResultOK;
        if (s.failure != NResultOK) return s.failure;
        if (s.finished) return NResultEOF;
        if (!source_) return NResultNotReady;

        bool needInput = true;
        if (s.memberEnded) {
            // After a gzip member: another one follows only when the next bytes are its magic.
            uint64_t left = s.inLength - s.inPosition;
            const uint8_t* next = s.input + s.inPosition;
            if (left >= 2 || (left == 1 && next[0] != 0x1F)) {
                if (left >= 2 && next[0] == 0x1F && next[1] == 0x8B) {
                    if (inflateReset(&s.z) != Z_OK) return fail(NResultZLibError, "inflate reset failed");
                    s.memberEnded = false;
                } else {
                    s.finished = true;  // trailing bytes, not ours
                }
                continue;
            }
        } else if (s.inPosition < s.inLength) {
            s.outPosition = s.outLength = 0;
            uInt inStep = static_cast<uInt>(s.inLength - s.inPosition);
            s.z.next_in = s.input + s.inPosition;
            s.z.avail_in = inStep;
            s.z.next_out = s.target;
            s.z.avail_out = static_cast<uInt>(s.targetSize);
            int code = inflate(&s.z, Z_NO_FLUSH);
            uint64_t consumed = inStep - s.z.avail_in;
            uint64_t made = s.targetSize - s.z.avail_out;
            s.inPosition += consumed;
            s.outLength = made;
            if (made > s.maximum - s.inflated) {
                s.outLength = 0;
                return fail(NResultOverflow, "inflated data exceeds its limit");
            }
            s.inflated += made;
            if (code == Z_STREAM_END) {
                if (mode_ == kModeGZip)
                    s.memberEnded = true;
                else
                    s.finished = true;
                continue;
            }
            if (code != Z_OK && code != Z_BUF_ERROR) {
                s.outLength = 0;
                nlog(kNGUnZipStreamTag, this, kNLogLevelInfo, "inflate error %d %s.", code,
                     s.z.msg ? s.z.msg : "");
                return fail(NResultZLibError, "damaged compressed data");
            }
            needInput = made == 0 && s.inPosition == s.inLength;
            if (!needInput) continue;
        }

        // More compressed bytes are needed.
        NResult result = fillInput();
        if (result == NResultOK) continue;
        if (result == NResultEOF) {
            if (s.memberEnded) {
                s.finished = true;
                continue;
            }
            return fail(NResultZLibError, "compressed data ends early");
        }
        if (!isNothingYet(result)) {
            if (result == NResultCancelled) return result;
            return fail(result, "source failed");
        }
        if (!wait) return NResultEmpty;
        int64_t now = NClock::monotonicMicroseconds();
        if (now >= deadline) return result;
        NResult waited = source_->waitForDataWithTimeout(double(deadline - now) / 1000000.0);
        if (waited == NResultOK || waited == NResultEOF) continue;
        if (isNothingYet(waited) || waited == NResultCancelled) return waited;
        return fail(waited, "source failed");
    }
}

NResult NGUnZipStream::waitForDataWithTimeout(double seconds) {
    std::lock_guard<std::mutex> guard(state_->readMutex);
    int64_t deadline = std::numeric_limits<int64_t>::max();
    if (seconds >= 0 && seconds < 1e12)
        deadline = NClock::monotonicMicroseconds() + int64_t(seconds * 1000000.0);
    return produce(true, deadline);
}

NResult NGUnZipStream::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    std::lock_guard<std::mutex> guard(state_->readMutex);
    State& s = *state_;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // What a wait (or a small read) left ready first, then straight into the rest of the buffer.
    uint64_t n = std::min(length, s.outLength - s.outPosition);
    if (n > 0) {
        std::memcpy(out, s.output + s.outPosition, n);
        s.outPosition += n;
    }
    NResult result = NResultOK;
    if (length - n >= kDirectMinimum || n == 0) {
        const bool direct = length - n >= kDirectMinimum;
        if (direct) {
            s.target = out + n;
            s.targetSize = std::min<uint64_t>(length - n, std::numeric_limits<uInt>::max());
            s.outPosition = s.outLength = 0;
        }
        result = produce(false, 0);
        if (direct) {
            // Everything made went to the reader: none of it stays pending.
            if (result == NResultOK) n += s.outLength;
            s.outPosition = s.outLength = 0;
            s.target = s.output;
            s.targetSize = kOutputSize;
        } else if (result == NResultOK) {
            n = std::min(length, s.outLength - s.outPosition);
            std::memcpy(out, s.output + s.outPosition, n);
            s.outPosition += n;
        }
    }
    if (n == 0) return result;
    // Bytes were delivered: an end or a failure met after them is answered by the next read.
    addBytesRead(n);
    if (count) *count = n;
    return NResultOK;
}
