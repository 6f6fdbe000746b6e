#include "foundation/io/NFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/text/NString.h"

NFileHandle::~NFileHandle() {
    (void)closeFile();  // a destructor has nobody to report a failed close to
}

void* NFileHandle::cast(const char* token) {
    N_CAST_AS(NFileHandle)
    return NObject::cast(token);
}

NResult NFileHandle::resultForErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return NResultFileAccessDenied;
        case ENOENT:
        case ENOTDIR:
            return NResultFileNotFound;
        case EEXIST:
            return NResultFileExists;
        case EROFS:
            return NResultFileReadOnlyFS;
        case EBUSY:
        case ETXTBSY:
            return NResultFileBusy;
        default:
            return NResultFileIOError;
    }
}

NRef<NFileHandle> NFileHandle::openPath(NString* path, int flags, NResult* result, uint32_t createMode) {
    *result = NResultInvalidArguments;
    if (!path || path->length() == 0) return nullptr;
    // A zero unit would cut the name short and open another file.
    for (uint64_t i = 0; i < path->length(); ++i)
        if (path->characterAtIndex(i) == 0) return nullptr;
    const char* name = path->UTF8String();
    if (!name) return nullptr;
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, static_cast<mode_t>(createMode & 07777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *result = resultForErrno(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // a folder is no file to read or write
        ::close(fd);
        *result = NResultFileAccessDenied;
        return nullptr;
    }
    *result = NResultOK;
    return NRef<NFileHandle>::adoptNew(new NFileHandle(fd, true));
}

NRef<NFileHandle> NFileHandle::fileHandleForReadingAtPath(NString* path) {
    NResult result;
    return openPath(path, O_RDONLY, &result);
}

NRef<NFileHandle> NFileHandle::openForReading(NString* path, NResult* result) {
    NResult ignored;
    return openPath(path, O_RDONLY, result ? result : &ignored);
}

NRef<NFileHandle> NFileHandle::fileHandleForWritingAtPath(NString* path) {
    NResult result;
    return openPath(path, O_WRONLY | O_CREAT | O_TRUNC, &result);
}

NResult NFileHandle::openForWriting(NString* path, NRef<NFileHandle>* handle) {
    return openForWriting(path, handle, 0666);
}

NResult NFileHandle::openForWriting(NString* path, NRef<NFileHandle>* handle, uint32_t createMode) {
    NResult result;
    NRef<NFileHandle> opened = openPath(path, O_WRONLY | O_CREAT | O_TRUNC, &result, createMode);
    if (opened) *handle = opened;
    return result;
}

NRef<NFileHandle> NFileHandle::fileHandleForAppendingAtPath(NString* path) {
    return fileHandleForAppendingAtPath(path, 0666);
}

NRef<NFileHandle> NFileHandle::fileHandleForAppendingAtPath(NString* path, uint32_t createMode) {
    NResult result;
    NRef<NFileHandle> handle = openPath(path, O_WRONLY | O_CREAT | O_APPEND, &result, createMode);
    if (handle && handle->seekToEndOfFile() < 0) return nullptr;
    return handle;
}

NRef<NFileHandle> NFileHandle::fileHandleWithStandardError() {
    return NRef<NFileHandle>::adoptNew(new NFileHandle(STDERR_FILENO, false));
}

NRef<NFileHandle> NFileHandle::fileHandleWithStandardOutput() {
    return NRef<NFileHandle>::adoptNew(new NFileHandle(STDOUT_FILENO, false));
}

NRef<NFileHandle> NFileHandle::fileHandleWithDescriptor(int descriptor, bool owns) {
    if (descriptor < 0) return nullptr;
    return NRef<NFileHandle>::adoptNew(new NFileHandle(descriptor, owns));
}

NResult NFileHandle::readData(void* buffer, uint64_t length, uint64_t* count) {
    *count = 0;
    if (descriptor_ < 0) return NResultFileIOError;
    ssize_t got;
    do {
        got = ::read(descriptor_, buffer, length);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return resultForErrno(errno);
    if (got == 0) return length == 0 ? NResultOK : NResultEOF;
    *count = static_cast<uint64_t>(got);
    return NResultOK;
}

NResult NFileHandle::writeData(const void* bytes, uint64_t length) {
    uint64_t count;
    return writeData(bytes, length, &count);
}

NResult NFileHandle::writeData(const void* bytes, uint64_t length, uint64_t* count) {
    *count = 0;
    if (descriptor_ < 0) return NResultFileIOError;
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        ssize_t written = ::write(descriptor_, p, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return resultForErrno(errno);
        if (written == 0) return NResultFileIOError;
        p += written;
        *count += static_cast<uint64_t>(written);
        length -= static_cast<uint64_t>(written);
    }
    return NResultOK;
}

int64_t NFileHandle::seekToEndOfFile() {
    if (descriptor_ < 0) return -1;
    off_t end = ::lseek(descriptor_, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

NResult NFileHandle::seekToFileOffset(uint64_t offset) {
    if (descriptor_ < 0) return NResultFileIOError;
    if (offset > static_cast<uint64_t>(INT64_MAX)) return NResultInvalidArguments;
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) return resultForErrno(errno);
    return NResultOK;
}

int64_t NFileHandle::offsetInFile() {
    if (descriptor_ < 0) return -1;
    off_t offset = ::lseek(descriptor_, 0, SEEK_CUR);
    return offset < 0 ? -1 : static_cast<int64_t>(offset);
}

int64_t NFileHandle::regularFileSize() {
    struct stat info {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

NResult NFileHandle::synchronizeFile() {
    if (descriptor_ < 0) return NResultFileIOError;
    if (::fsync(descriptor_) == 0) return NResultOK;
    // Pipes, terminals and sockets have nothing to synchronise.
    if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return NResultOK;
    return resultForErrno(errno);
}

NResult NFileHandle::closeFile() {
    NResult result = NResultOK;
    // The descriptor is gone after close whatever it answers; it is never closed twice.
    if (descriptor_ >= 0 && owns_ && ::close(descriptor_) != 0 && errno != EINTR)
        result = resultForErrno(errno);
    descriptor_ = -1;
    return result;
}
