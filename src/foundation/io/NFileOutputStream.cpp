#include "foundation/io/NFileOutputStream.h"

NFileOutputStream::NFileOutputStream(NFileHandle* handle) : handle_(handle) {
    handle_->retain();
}

NFileOutputStream::~NFileOutputStream() {
    handle_->release();
}

NRef<NFileOutputStream> NFileOutputStream::outputStreamWithFileHandle(NFileHandle* handle) {
    if (!handle) return nullptr;
    return NRef<NFileOutputStream>::adoptNew(new NFileOutputStream(handle));
}

NRef<NFileOutputStream> NFileOutputStream::outputStreamWithStandardOutput() {
    return outputStreamWithFileHandle(NFileHandle::fileHandleWithStandardOutput().get());
}

NRef<NFileOutputStream> NFileOutputStream::outputStreamWithStandardError() {
    return outputStreamWithFileHandle(NFileHandle::fileHandleWithStandardError().get());
}

NRef<NFileOutputStream> NFileOutputStream::outputStreamToFileAtPath(NString* path, bool append) {
    NRef<NFileHandle> handle = append ? NFileHandle::fileHandleForAppendingAtPath(path)
                                      : NFileHandle::fileHandleForWritingAtPath(path);
    return outputStreamWithFileHandle(handle.get());
}

void* NFileOutputStream::cast(const char* token) {
    N_CAST_AS(NFileOutputStream)
    N_CAST_AS(NOutputStream)
    N_CAST_AS(NStream)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    N_CAST_AS(MOutputStreamFlush)
    return nullptr;
}

NResult NFileOutputStream::write(const void* bytes, uint64_t length) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    NResult result = handle_->writeData(bytes, length);
    if (result == NResultOK) addBytesWritten(length);
    return result;
}

NResult NFileOutputStream::flush() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return handle_->synchronizeFile();
}

NResult NOutputStream::streamToFileAtPath(NString* path, NRef<NOutputStream>* stream) {
    NRef<NFileHandle> handle;
    NResult result = NFileHandle::openForWriting(path, &handle);
    if (result != NResultOK) return result;
    NRef<NFileOutputStream> opened = NFileOutputStream::outputStreamWithFileHandle(handle.get());
    if (!opened) return NResultFail;
    if (stream) *stream = NRef<NOutputStream>(opened);
    return NResultOK;
}
