// The logger's outputs that write through file handles.
#include "foundation/NLogger.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileOutputStream.h"
#include "foundation/text/NString.h"

NRef<NLoggerOutputStream> NLogger::createFileOutput(int32_t maxLevel, NString* path) {
    // A log names hosts, users and folders: a file made for it is its owner's alone.
    NRef<NFileHandle> handle = NFileHandle::fileHandleForAppendingAtPath(path, kNFileOwnerOnlyMode);
    if (!handle) (void)NFileHandle::openForWriting(path, &handle, kNFileOwnerOnlyMode);  // null on failure
    if (!handle) return nullptr;
    NRef<NFileOutputStream> stream = NFileOutputStream::outputStreamWithFileHandle(handle.get());
    if (!stream) return nullptr;
    return NLoggerOutputStream::create(maxLevel, stream.get());
}

NRef<NLoggerOutputStdErr> NLoggerOutputStdErr::create(int32_t maxLevel) {
    NRef<NFileOutputStream> stream = NFileOutputStream::outputStreamWithStandardError();
    return NRef<NLoggerOutputStdErr>::adoptNew(new NLoggerOutputStdErr(maxLevel, stream.get()));
}

NRef<NLoggerOutputStdOut> NLoggerOutputStdOut::create(int32_t maxLevel) {
    NRef<NFileOutputStream> stream = NFileOutputStream::outputStreamWithStandardOutput();
    return NRef<NLoggerOutputStdOut>::adoptNew(new NLoggerOutputStdOut(maxLevel, stream.get()));
}
