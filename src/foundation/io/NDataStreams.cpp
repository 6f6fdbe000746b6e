#include "foundation/io/NDataStreams.h"

#include <algorithm>
#include <cstring>

#include "foundation/containers/NData.h"

// ---- input ----

NDataInputStream::NDataInputStream(NData* data) : data_(data) {
    data_->retain();
}

NDataInputStream::~NDataInputStream() {
    data_->release();
}

NRef<NDataInputStream> NDataInputStream::streamWithData(NData* data) {
    if (!data) return nullptr;
    return NRef<NDataInputStream>::adoptNew(new NDataInputStream(data));
}

void* NDataInputStream::cast(const char* token) {
    N_CAST_AS(NDataInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MStreamSeeking)
    return nullptr;
}

NResult NDataInputStream::waitForDataWithTimeout(double) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (isCancelled()) return NResultCancelled;
    return position_ < data_->length() ? NResultOK : NResultEOF;
}

NResult NDataInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (isCancelled()) return NResultCancelled;
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    uint64_t total = data_->length();
    if (position_ >= total) return NResultEOF;
    uint64_t n = std::min(length, total - position_);
    std::memcpy(buffer, data_->bytes() + position_, n);
    position_ += n;
    addBytesRead(n);
    if (count) *count = n;
    return NResultOK;
}

int64_t NDataInputStream::position() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int64_t>(position_);
}

int64_t NDataInputStream::length() {
    return static_cast<int64_t>(data_->length());
}

NResult NDataInputStream::seek(int64_t position) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (position < 0 || static_cast<uint64_t>(position) > data_->length()) return NResultInvalidArguments;
    position_ = static_cast<uint64_t>(position);
    return NResultOK;
}

// ---- output ----

NDataOutputStream::NDataOutputStream(NMutableData* data) : data_(data) {
    data_->retain();
}

NDataOutputStream::~NDataOutputStream() {
    data_->release();
}

NRef<NDataOutputStream> NDataOutputStream::streamWithData(NMutableData* data) {
    if (!data) return nullptr;
    return NRef<NDataOutputStream>::adoptNew(new NDataOutputStream(data));
}

void* NDataOutputStream::cast(const char* token) {
    N_CAST_AS(NDataOutputStream)
    return NOutputStream::cast(token);
}

NResult NDataOutputStream::write(const void* bytes, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    data_->appendBytes(bytes, length);
    addBytesWritten(length);
    return NResultOK;
}
