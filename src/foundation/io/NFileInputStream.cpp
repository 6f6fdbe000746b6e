#include "foundation/io/NFileInputStream.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "foundation/core/NClock.h"

namespace {

// The longest single poll, so that a cancel is noticed soon.
constexpr int kPollSliceMilliseconds = 50;

}  // namespace

NFileInputStream::NFileInputStream(NFileHandle* handle)
    : handle_(handle), regularFile_(handle->regularFileSize() >= 0) {
    handle_->retain();
}

NFileInputStream::~NFileInputStream() {
    handle_->release();
}

NRef<NFileInputStream> NFileInputStream::inputStreamWithFileHandle(NFileHandle* handle) {
    if (!handle) return nullptr;
    return NRef<NFileInputStream>::adoptNew(new NFileInputStream(handle));
}

NResult NFileInputStream::inputStreamFromFileAtPath(NString* path, NRef<NFileInputStream>* stream) {
    NResult result = NResultOK;
    NRef<NFileHandle> handle = NFileHandle::openForReading(path, &result);
    if (!handle) return result < 0 ? result : NResultFileIOError;
    NRef<NFileInputStream> opened = inputStreamWithFileHandle(handle.get());
    if (!opened) return NResultFail;
    if (stream) *stream = opened;
    return NResultOK;
}

NResult NInputStream::streamFromFileAtPath(NString* path, NRef<NInputStream>* stream) {
    NRef<NFileInputStream> opened;
    NResult result = NFileInputStream::inputStreamFromFileAtPath(path, &opened);
    if (result == NResultOK && stream) *stream = NRef<NInputStream>(opened);
    return result;
}

void* NFileInputStream::cast(const char* token) {
    N_CAST_AS(NFileInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MStreamSeeking)
    return nullptr;
}

NResult NFileInputStream::pollDescriptor(double seconds) {
    int fd = handle_->fileDescriptor();
    if (fd < 0) return NResultFileIOError;
    const int64_t deadline =
        NClock::monotonicMicroseconds() + static_cast<int64_t>(std::max(0.0, std::min(seconds, 1e9)) * 1e6);
    for (;;) {
        if (isCancelled()) return NResultCancelled;
        int64_t left = deadline - NClock::monotonicMicroseconds();
        int slice =
            left <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left + 999) / 1000, kPollSliceMilliseconds));
        pollfd entry{fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, slice);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return NFileHandle::resultForErrno(errno);
        if (ready > 0) {
            if (entry.revents & POLLIN) return NResultOK;
            // Nothing left to read and the other side is gone: the end.
            if (entry.revents & POLLHUP) return NResultEOF;
            return NResultFileIOError;
        }
        if (left <= 0) return NResultEmpty;
    }
}

NResult NFileInputStream::waitForDataWithTimeout(double seconds) {
    if (isCancelled()) return NResultCancelled;
    if (regularFile_) {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        int64_t size = handle_->regularFileSize();
        int64_t offset = handle_->offsetInFile();
        if (size < 0 || offset < 0) return NResultFileIOError;
        return offset < size ? NResultOK : NResultEOF;
    }
    return pollDescriptor(seconds);
}

NResult NFileInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    if (isCancelled()) return NResultCancelled;
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    if (!regularFile_) {
        // A pipe or terminal would block the caller: look first.
        NResult ready = pollDescriptor(0);
        if (ready != NResultOK) return ready;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint64_t got = 0;
    NResult result = handle_->readData(buffer, length, &got);
    if (result != NResultOK) return result;
    addBytesRead(got);
    if (count) *count = got;
    return NResultOK;
}

int64_t NFileInputStream::position() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!regularFile_) return -1;
    return handle_->offsetInFile();
}

int64_t NFileInputStream::length() {
    return regularFile_ ? handle_->regularFileSize() : -1;
}

NResult NFileInputStream::seek(int64_t position) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int64_t size = regularFile_ ? handle_->regularFileSize() : -1;
    if (size < 0) return NResultFail;
    if (position < 0 || position > size) return NResultInvalidArguments;
    return handle_->seekToFileOffset(static_cast<uint64_t>(position));
}
