// The output stream of a log file that rotates by size: once the file has grown beyond the limit, the
// older files path.1 ... path.(n-1) move up to path.2 ... path.n (the oldest, path.n, is dropped),
// the file becomes path.1 and a new, empty file takes its place.
//
// The move happens at the first write that begins a line after the limit was passed, so that no line
// of the log is split between two files; output without line feeds moves once it is 64 KiB past the
// limit. A failed move is reported through the debug printer and writing goes on in the old file; the
// next attempt comes once the file has grown by the limit again (at least 64 KiB).
#pragma once

#include "foundation/NStream.h"

class NFileHandle;
class NString;

class NOutputStreamFileRotate : public NOutputStream, public MOutputStreamFlush {
    N_OBJECT(NOutputStreamFileRotate)
public:
    // Opens the file at path for appending (created when missing, and then, as the files that later
    // take its place, readable by its owner alone: 0600) with the size limit in bytes and
    // the number of older files kept (0 keeps none: the file is started again). A file already beyond
    // the limit is rotated at once. Null when the file cannot be opened.
    static NRef<NOutputStreamFileRotate> openAtPath(NString* path, uint64_t limit, int32_t count);

    void* cast(const char* token) override;
    NResult write(const void* bytes, uint64_t length) override;
    NResult flush() override;

    // Rotates now: 0, or the failure of the move or of opening the new file.
    NResult rotate();
    // The size of the current file as this stream counts it.
    uint64_t currentSize();

protected:
    NOutputStreamFileRotate(NString* path, NFileHandle* handle, uint64_t size, uint64_t limit, int32_t count);
    ~NOutputStreamFileRotate() override;

private:
    NString* path_;        // retained
    NFileHandle* handle_;  // retained
    uint64_t size_;
    uint64_t limit_;
    int32_t count_;
    bool atLineStart_ = true;
    uint64_t retryAtSize_ = 0;  // after a failed move: no new attempt below this size
};
