#include "foundation/io/NGZipStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/io/NZLibHelper.h"

namespace {

constexpr const char* kNGZipStreamTag = "NGZipStream";
constexpr uint64_t kChunk = 16 * 1024;
constexpr uint64_t kMaxGZipStep = 0xFFFFFFFFu;

}  // namespace

struct NGZipStream::State {
    z_stream z;
    int32_t format;
    int level = Z_DEFAULT_COMPRESSION;
    bool ready = false;
    bool finished = false;
    NResult failure = NResultOK;
    uint8_t out[kChunk];
};

NGZipStream::NGZipStream(NOutputStream* destination, int32_t format)
    : destination_(destination), state_(new State) {
    destination_->retain();
    std::memset(&state_->z, 0, sizeof(state_->z));
    state_->format = format;
}

NGZipStream::~NGZipStream() {
    if (state_->ready) deflateEnd(&state_->z);
    delete state_;
    destination_->release();
}

NRef<NGZipStream> NGZipStream::streamWithDestination(NOutputStream* destination, int32_t format) {
    if (!destination || nzlibWindowBits(format) == 0) return nullptr;
    return NRef<NGZipStream>::adoptNew(new NGZipStream(destination, format));
}

void* NGZipStream::cast(const char* token) {
    N_CAST_AS(NGZipStream)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamFlush)
    N_CAST_AS(MSubstreamInfo)
    return nullptr;
}

NRef<NStream> NGZipStream::substream() {
    return NRef<NStream>(destination_);
}

NResult NGZipStream::setCompressionLevel(int32_t level) {
    if (level < -1 || level > 9) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    state_->level = level;
    if (!state_->ready || state_->finished || state_->failure != NResultOK) return NResultOK;
    // Changing the level of a running stream may emit what was compressed so far.
    State& s = *state_;
    for (;;) {
        s.z.next_in = nullptr;
        s.z.avail_in = 0;
        s.z.next_out = s.out;
        s.z.avail_out = static_cast<uInt>(kChunk);
        int code = deflateParams(&s.z, level, Z_DEFAULT_STRATEGY);
        uint64_t made = kChunk - s.z.avail_out;
        if (made > 0) {
            NResult result = destination_->write(s.out, made);
            if (result != NResultOK) return s.failure = result;
        }
        if (code == Z_OK) return NResultOK;
        if (code != Z_BUF_ERROR) {
            nlog(kNGZipStreamTag, this, kNLogLevelInfo, "deflate params error %d.", code);
            return s.failure = NResultZLibError;
        }
    }
}

NResult NGZipStream::setUp() {
    State& s = *state_;
    if (s.ready) return NResultOK;
    int code = deflateInit2(&s.z, s.level, Z_DEFLATED, nzlibWindowBits(s.format), 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        nlog(kNGZipStreamTag, this, kNLogLevelInfo, "deflate init error %d.", code);
        return s.failure = NResultZLibError;
    }
    s.ready = true;
    return NResultOK;
}

NResult NGZipStream::pump(const uint8_t* bytes, uint64_t length, int flushMode) {
    State& s = *state_;
    do {
        uInt step = static_cast<uInt>(std::min(length, kMaxGZipStep));
        int mode = length > step ? Z_NO_FLUSH : flushMode;  // the flush goes with the last step
        s.z.next_in = const_cast<Bytef*>(bytes);
        s.z.avail_in = step;
        int code;
        // deflate is done with a call when it left room in the output; finishing, when it says the
        // stream ended.
        do {
            s.z.next_out = s.out;
            s.z.avail_out = static_cast<uInt>(kChunk);
            code = deflate(&s.z, mode);
            if (code == Z_STREAM_ERROR) {
                nlog(kNGZipStreamTag, this, kNLogLevelInfo, "deflate error %d.", code);
                return s.failure = NResultZLibError;
            }
            uint64_t made = kChunk - s.z.avail_out;
            if (made > 0) {
                NResult result = destination_->write(s.out, made);
                if (result != NResultOK) return s.failure = result;
            }
        } while (s.z.avail_out == 0 || (mode == Z_FINISH && code != Z_STREAM_END));
        bytes += step;
        length -= step;
    } while (length > 0);
    return NResultOK;
}

NResult NGZipStream::write(const void* bytes, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (isCancelled()) return NResultCancelled;
    if (state_->failure != NResultOK) return state_->failure;
    if (state_->finished) return NResultFail;
    NResult result = setUp();
    if (result == NResultOK) result = pump(static_cast<const uint8_t*>(bytes), length, Z_NO_FLUSH);
    if (result == NResultOK) addBytesWritten(length);
    return result;
}

NResult NGZipStream::flush() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_->failure != NResultOK) return state_->failure;
    if (state_->finished) return NResultOK;
    NResult result = setUp();
    if (result != NResultOK) return result;
    return pump(nullptr, 0, Z_SYNC_FLUSH);
}

NResult NGZipStream::finish() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_->failure != NResultOK) return state_->failure;
    if (state_->finished) return NResultOK;
    NResult result = setUp();
    if (result == NResultOK) result = pump(nullptr, 0, Z_FINISH);
    if (result == NResultOK) state_->finished = true;
    return result;
}
