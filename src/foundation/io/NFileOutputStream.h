// The output stream that writes through a file handle.
#pragma once

#include "foundation/NStream.h"
#include "foundation/io/NFileHandle.h"

class NFileOutputStream : public NOutputStream, public MOutputStreamFlush {
    N_OBJECT(NFileOutputStream)
public:
    // A new stream writing through the handle; null without a handle.
    static NRef<NFileOutputStream> outputStreamWithFileHandle(NFileHandle* handle);
    static NRef<NFileOutputStream> outputStreamWithStandardOutput();
    static NRef<NFileOutputStream> outputStreamWithStandardError();
    // The file at path, truncated (or, with `append`, kept and written at its end). Null on failure.
    static NRef<NFileOutputStream> outputStreamToFileAtPath(NString* path, bool append);

    void* cast(const char* token) override;
    NResult write(const void* bytes, uint64_t length) override;
    NResult flush() override;
    NFileHandle* fileHandle() const { return handle_; }

protected:
    explicit NFileOutputStream(NFileHandle* handle);
    ~NFileOutputStream() override;

private:
    NFileHandle* handle_;  // retained
};
