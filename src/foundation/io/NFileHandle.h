// A handle on an open file (or on standard output and standard error). The last release closes a
// file it opened; the standard handles stay open.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NString;

// The permission bits of a file only its owner may read or write.
constexpr uint32_t kNFileOwnerOnlyMode = 0600;

class NFileHandle : public NObject {
    N_OBJECT(NFileHandle)
public:
    void* cast(const char* token) override;

    // An existing file, for reading. Null on failure.
    static NRef<NFileHandle> fileHandleForReadingAtPath(NString* path);
    // The same, with the failure's code (the handle only on success).
    static NRef<NFileHandle> openForReading(NString* path, NResult* result);
    // The file created, or truncated when it exists, for writing. Null on failure.
    static NRef<NFileHandle> fileHandleForWritingAtPath(NString* path);
    // The file (created when missing) for writing at its end. Null on failure.
    static NRef<NFileHandle> fileHandleForAppendingAtPath(NString* path);
    // The same as fileHandleForWritingAtPath, with the failure's code (the handle only on success).
    static NResult openForWriting(NString* path, NRef<NFileHandle>* handle);
    // The same two where a file they create gets the permission bits `createMode` (narrowed by the
    // process's file-creation mask; 0600 for files only their owner may read). Without it a new file
    // gets 0666 before the mask. A file that exists keeps its own.
    static NRef<NFileHandle> fileHandleForAppendingAtPath(NString* path, uint32_t createMode);
    static NResult openForWriting(NString* path, NRef<NFileHandle>* handle, uint32_t createMode);
    static NRef<NFileHandle> fileHandleWithStandardError();
    static NRef<NFileHandle> fileHandleWithStandardOutput();
    // A handle over a descriptor the caller opened; it is closed on the last release when `owns`.
    static NRef<NFileHandle> fileHandleWithDescriptor(int descriptor, bool owns);

    // Reads up to length bytes: 0 with the count when bytes were read, NResultEOF when none were
    // (end of file), a file error otherwise.
    NResult readData(void* buffer, uint64_t length, uint64_t* count);
    // Writes all bytes (retrying short writes): 0, or a file error.
    NResult writeData(const void* bytes, uint64_t length);
    // The same, with the number of bytes written (all of them on success, those before a failure).
    NResult writeData(const void* bytes, uint64_t length, uint64_t* count);
    // Moves to the end: the file's size, or -1.
    int64_t seekToEndOfFile();
    NResult seekToFileOffset(uint64_t offset);
    // The current offset, or -1 (for example on a pipe).
    int64_t offsetInFile();
    // The size of a regular file, or -1 for anything else (pipes, terminals, sockets) and on failure.
    int64_t regularFileSize();
    // Pushes written data to the device (a no-op for pipes and terminals).
    NResult synchronizeFile();
    // Closes the descriptor now (only one that this handle owns): 0, or the system's failure.
    NResult closeFile();
    int fileDescriptor() const { return descriptor_; }

    // The result code of a system error number.
    static NResult resultForErrno(int error);

protected:
    NFileHandle(int descriptor, bool owns) : descriptor_(descriptor), owns_(owns) {}
    ~NFileHandle() override;

private:
    static NRef<NFileHandle> openPath(NString* path, int flags, NResult* result, uint32_t createMode = 0666);

    int descriptor_;
    bool owns_;
};
