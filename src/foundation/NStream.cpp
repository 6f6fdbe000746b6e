#include "foundation/NStream.h"

void* NStream::cast(const char* token) {
    N_CAST_AS(NStream)
    return NObject::cast(token);
}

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
