#include "foundation/NStream.h"

#include <algorithm>

#include "foundation/containers/NData.h"
#include "foundation/core/NClock.h"

namespace {

// Both answers mean "nothing to read yet": NResultEmpty from most streams, NResultTimeout from some.
bool isNothingYet(NResult result) {
    return result == NResultEmpty || result == NResultTimeout;
}

// Reads the stream in steps of 2048 bytes with readFully until its end: the data, or null on any
// other failure.
NRef<NMutableData> readStepsUntilEnd(NInputStream* stream) {
    NRef<NMutableData> data = NMutableData::data();
    for (;;) {
        uint64_t length = data->length();
        data->resize(length + 2048);
        uint64_t count = 0;
        NResult result = stream->readFully(data->mutableBytes() + length, 2048, &count);
        data->resize(length + std::min<uint64_t>(count, 2048));
        if (result == NResultOK) continue;
        if (result == NResultEOF) return data;
        return nullptr;
    }
}

}  // namespace

void* NStream::cast(const char* token) {
    N_CAST_AS(NStream)
    return NObject::cast(token);
}

// ---- output ----

void* NOutputStream::cast(const char* token) {
    N_CAST_AS(NOutputStream)
    N_CAST_AS(NStream)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

void NOutputStream::setTimeout(double seconds) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    timeout_ = seconds;
}

double NOutputStream::timeout() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return timeout_;
}

void NOutputStream::cancel() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cancelled_ = true;
}

bool NOutputStream::isCancelled() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return cancelled_;
}

uint64_t NOutputStream::bytesWritten() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return bytesWritten_;
}

void NOutputStream::addBytesWritten(uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bytesWritten_ += count;
}

// ---- input ----

void* NInputStream::cast(const char* token) {
    N_CAST_AS(NInputStream)
    N_CAST_AS(NStream)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    N_CAST_AS(MRunLoopSourcePoll)
    N_CAST_AS(MRunLoopSource)
    return nullptr;
}

void NInputStream::setTimeout(double seconds) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    timeout_ = seconds;
}

double NInputStream::timeout() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return timeout_;
}

NResult NInputStream::waitForData() {
    return waitForDataWithTimeout(timeout());
}

NResult NInputStream::readFully(void* buffer, uint64_t length, uint64_t* total) {
    if (total) *total = 0;
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const double limit = timeout();
    const int64_t start = NClock::monotonicMicroseconds();
    auto elapsed = [start] { return double(NClock::monotonicMicroseconds() - start) / 1000000.0; };

    uint64_t done = 0;
    NResult result = NResultOK;
    while (done < length) {
        uint64_t count = 0;
        NResult r = read(out + done, length - done, &count);
        if (r == NResultOK && count > 0) {
            done += std::min(count, length - done);
            continue;
        }
        if (r != NResultOK && !isNothingYet(r)) {  // the end, or a failure
            result = r;
            break;
        }
        // Nothing there: wait, but only for what is left of the time-out.
        NResult w = waitForDataWithTimeout(std::max(0.0, limit - elapsed()));
        if (isCancelled()) {
            result = NResultCancelled;
            break;
        }
        if (w != NResultOK && w != NResultEOF && !isNothingYet(w)) {
            result = w;
            break;
        }
        double passed = elapsed();
        if (passed > limit || (passed >= limit && w != NResultOK && w != NResultEOF)) {
            result = NResultTimeout;
            break;
        }
    }
    if (total) *total = done;
    return result;
}

NRef<NMutableData> NInputStream::readToEnd() {
    NResult result = waitForData();
    if (result != NResultOK && result != NResultEOF) return nullptr;
    return readStepsUntilEnd(this);
}

NRef<MRunLoopSource> NInputStream::nativeSource() {
    return nullptr;
}

void NInputStream::cancel() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cancelled_ = true;
}

bool NInputStream::isCancelled() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return cancelled_;
}

uint64_t NInputStream::bytesRead() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return bytesRead_;
}

void NInputStream::addBytesRead(uint64_t count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    bytesRead_ += count;
}

int32_t NInputStream::poll(int32_t interest) {
    if (!(interest & kNRunLoopSourceRead)) return kNRunLoopSourceError;
    NResult result = waitForDataWithTimeout(0);
    if (result == NResultOK) return kNRunLoopSourceRead;
    if (result == NResultEOF) return kNRunLoopSourceEnd;
    if (isNothingYet(result)) return 0;
    return kNRunLoopSourceError;
}

// ---- byte data from a stream ----

NRef<NData> NData::dataWithContentsOfStream(NInputStream* stream) {
    if (!stream) return nullptr;
    return readStepsUntilEnd(stream);
}
