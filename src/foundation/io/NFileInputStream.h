// The input stream that reads through a file handle. A regular file is always ready (its end answers
// NResultEOF); a pipe, terminal or socket is waited on until bytes come, with the time-out given.
#pragma once

#include "foundation/NStream.h"
#include "foundation/io/NFileHandle.h"

class NFileInputStream : public NInputStream, public MStreamSeeking {
    N_OBJECT(NFileInputStream)
public:
    // A new stream reading through the handle; null without a handle.
    static NRef<NFileInputStream> inputStreamWithFileHandle(NFileHandle* handle);
    // The existing file at path, for reading: 0 with the stream, or the failure's code.
    static NResult inputStreamFromFileAtPath(NString* path, NRef<NFileInputStream>* stream);

    void* cast(const char* token) override;
    NResult waitForDataWithTimeout(double seconds) override;
    // Never waits: on a pipe or terminal with nothing there it answers NResultEmpty.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;

    // Seeking works on regular files; elsewhere position and length answer -1 and seek fails.
    int64_t position() override;
    int64_t length() override;
    NResult seek(int64_t position) override;

    NFileHandle* fileHandle() const { return handle_; }

protected:
    explicit NFileInputStream(NFileHandle* handle);
    ~NFileInputStream() override;

private:
    // For descriptors that are not regular files: waits up to `seconds` for readability, in slices
    // short enough to notice a cancel.
    NResult pollDescriptor(double seconds);

    NFileHandle* handle_;  // retained
    bool regularFile_;     // a file kind never changes; its size may
};
