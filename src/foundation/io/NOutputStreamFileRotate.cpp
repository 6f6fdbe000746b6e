#include "foundation/io/NOutputStreamFileRotate.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "foundation/core/NDebug.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/text/NString.h"

namespace {

// How far past the limit output without line feeds may go before the file moves anyway.
constexpr uint64_t kLineSlack = 64 * 1024;

std::string generationPath(const std::string& path, int32_t generation) {
    return path + "." + std::to_string(generation);
}

// Renames, where a missing source is no failure. 0, or a file error.
NResult moveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0 || errno == ENOENT) return NResultOK;
    return NFileHandle::resultForErrno(errno);
}

}  // namespace

NOutputStreamFileRotate::NOutputStreamFileRotate(NString* path, NFileHandle* handle, uint64_t size,
                                                 uint64_t limit, int32_t count)
    : path_(path), handle_(handle), size_(size), limit_(limit), count_(count < 0 ? 0 : count) {
    path_->retain();
    handle_->retain();
}

NOutputStreamFileRotate::~NOutputStreamFileRotate() {
    handle_->release();
    path_->release();
}

NRef<NOutputStreamFileRotate> NOutputStreamFileRotate::openAtPath(NString* path, uint64_t limit,
                                                                  int32_t count) {
    if (!path) return nullptr;
    NRef<NFileHandle> handle = NFileHandle::fileHandleForAppendingAtPath(path, kNFileOwnerOnlyMode);
    if (!handle) return nullptr;
    int64_t size = handle->seekToEndOfFile();
    if (size < 0) return nullptr;
    NRef<NString> ownPath = ncast<NString>(path->copy());
    if (!ownPath) return nullptr;
    NRef<NOutputStreamFileRotate> stream = NRef<NOutputStreamFileRotate>::adoptNew(
        new NOutputStreamFileRotate(ownPath.get(), handle.get(), static_cast<uint64_t>(size), limit, count));
    if (stream->size_ > limit) (void)stream->rotate();  // reports its own failure and retries later
    return stream;
}

void* NOutputStreamFileRotate::cast(const char* token) {
    N_CAST_AS(NOutputStreamFileRotate)
    if (void* p = NOutputStream::cast(token)) return p;
    N_CAST_AS(MOutputStreamFlush)
    return nullptr;
}

NResult NOutputStreamFileRotate::rotate() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const char* name = path_->UTF8String();
    if (!name) return NResultInvalidArguments;
    std::string path = name;
    NResult result = NResultOK;
    for (int32_t generation = count_ - 1; generation >= 1 && result == NResultOK; --generation)
        result = moveFile(generationPath(path, generation), generationPath(path, generation + 1));
    if (result == NResultOK) {
        if (count_ >= 1) {
            result = moveFile(path, generationPath(path, 1));
        } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            result = NFileHandle::resultForErrno(errno);
        }
    }
    if (result != NResultOK) {
        ndebugPrintf("log file [%s] cannot rotate: %s.", name, nresultName(result));
        retryAtSize_ = size_ + std::max(limit_, kLineSlack);
        return result;
    }
    NRef<NFileHandle> fresh;
    result = NFileHandle::openForWriting(path_, &fresh, kNFileOwnerOnlyMode);
    if (result != NResultOK) {
        // The old handle still writes into what is now the first older file: nothing is lost.
        ndebugPrintf("log file [%s] cannot be opened again: %s.", name, nresultName(result));
        retryAtSize_ = size_ + std::max(limit_, kLineSlack);
        return result;
    }
    handle_->release();
    handle_ = fresh.detach();
    size_ = 0;
    atLineStart_ = true;
    retryAtSize_ = 0;
    return NResultOK;
}

NResult NOutputStreamFileRotate::write(const void* bytes, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (size_ > limit_ && size_ >= retryAtSize_ && (atLineStart_ || size_ - limit_ > kLineSlack))
        (void)rotate();  // reports its own failure and retries later
    NResult result = handle_->writeData(bytes, length);
    if (result != NResultOK) return result;
    size_ += length;
    atLineStart_ = static_cast<const char*>(bytes)[length - 1] == '\n';
    addBytesWritten(length);
    return NResultOK;
}

NResult NOutputStreamFileRotate::flush() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return handle_->synchronizeFile();
}

uint64_t NOutputStreamFileRotate::currentSize() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return size_;
}
